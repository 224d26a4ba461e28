// The idle and memory baseline of the client: a Qt Widgets program that shows
// one plain window and waits, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("minimal");
  window.resize(1024, 768);
  window.show();
  return app.exec();
}

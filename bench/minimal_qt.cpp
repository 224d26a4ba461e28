// The idle and memory baseline of the client: a Qt Widgets program that shows
// one plain window and waits, nothing else.
//
// With --chinese-label the window also shows one label of Chinese text in the
// default font (which loads a CJK font): not the baseline, an informative
// second reference that separates the cost of a CJK font from our own.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("minimal");
  window.resize(1024, 768);
  if (argc > 1 && std::strcmp(argv[1], "--chinese-label") == 0) {
    window.setWindowTitle("minimal-cjk");
    auto* label = new QLabel(QStringLiteral("Tarvel股指期货分析软件"), &window);
    label->move(10, 10);
  }
  window.show();
  return app.exec();
}

// tarvel-client: the desktop client.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "shell/tarvel_client_app.h"

namespace {

constexpr char kUsage[] =
    "用法：tarvel-client [--help]\n"
    "\n"
    "Tarvel股指期货分析软件的桌面客户端。\n"
    "从当前目录读取设置文件 tarvel_client_config.ini（没有时使用默认值：服务器 0.0.0.0:2000），\n"
    "登录时按“记住帐号”“记住密码”的选择写回该文件；\n"
    "把三个信号文件 指标一.txt、指标二.txt、指标三.txt 写到当前目录；\n"
    "日志输出到标准输出。\n"
    "\n"
    "设置文件示例：\n"
    "  [Connect]\n"
    "  IP = 127.0.0.1\n"
    "  Port = 2000\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication application(argc, argv);
  // Message boxes take it as their caption.
  QApplication::setApplicationName(QStringLiteral("Tarvel股指期货分析软件"));
  // Every window's icon (a window without one of its own takes this one, so
  // the 256×256 image is held once).
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/shell/tarvel.png")));
  shell::CTarvelClientApp client;
  return client.Run();
}

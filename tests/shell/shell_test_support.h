#pragma once
// Helpers for the shell's widget tests: a fresh current directory holding the
// settings file, message boxes answered and recorded, requests captured
// instead of sent, packets built for forwarding, and an event pump with a
// guard against hanging.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client_settings.h"
#include "shell/requests.h"
#include "ui/message_box.h"
#include "zazadurad/packet.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace shell_test {

// Only against hanging; nothing relies on how fast anything happens.
constexpr int kGuardMs = 60000;

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Processes events until `done` holds; false when the guard passes first.
inline bool PumpUntil(const std::function<bool()>& done, int guardMs = kGuardMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > guardMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Outside any loop, objects given to deleteLater go only when asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct CapturedRequest {
  std::unique_ptr<zazadurad::Packet> packet;
  shell::SendMode mode;
};

// Runs each test in a directory of its own (the client reads and writes its
// settings file in the current directory), with fresh settings, message boxes
// answered by `answer` and recorded, and requests captured.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvel_shell_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    client::ClientSettings::Instance() = client::ClientSettings{};
    ui::SetMessageBoxHook([this](const ui::MessageRequest& request) {
      boxes.push_back(request.text);
      captions.push_back(request.caption);
      return answer;
    });
    shell::SetRequestHook([this](std::unique_ptr<zazadurad::Packet> packet, shell::SendMode mode) {
      requests.push_back(CapturedRequest{std::move(packet), mode});
      return true;
    });
  }
  void TearDown() override {
    shell::SetRequestHook({});
    ui::SetMessageBoxHook({});
    requests.clear();
    std::filesystem::current_path(previousDir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // For runs against a server: message boxes stay up a moment, running their
  // own loop as a real box does, so packets and the disconnection arrive while
  // one is open; requests go to the server instead of being captured.
  void TalkToServer() {
    ui::SetMessageBoxHook([this](const ui::MessageRequest& request) {
      boxes.push_back(request.text);
      QEventLoop box;
      QTimer::singleShot(50, &box, &QEventLoop::quit);
      box.exec();
      return ui::MessageAnswer::Ok;
    });
    shell::SetRequestHook({});
  }

  std::filesystem::path SettingsFile() const { return dir_ / client::kClientSettingsFile; }
  std::string Settings() const { return ReadFile(SettingsFile()); }
  void WriteSettings(const std::string& text) { WriteFile(SettingsFile(), text); }

  template <class M>
  M* RequestAt(std::size_t index) {
    if (index >= requests.size() || requests[index].packet->id != M::kId) return nullptr;
    return static_cast<M*>(requests[index].packet.get());
  }

  std::filesystem::path dir_;
  std::filesystem::path previousDir_;
  ui::MessageAnswer answer = ui::MessageAnswer::Ok;
  QStringList boxes;
  QStringList captions;
  std::vector<CapturedRequest> requests;
};

// A message from the pool, as the logic thread would hand it over.
template <class M>
M* Make() {
  M* message = M::Create();
  if (message == nullptr) ADD_FAILURE() << "no message";
  return message;
}

}  // namespace shell_test

#include "ui/comment_sound.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

// The library is static: its resources must be registered by name.
// Once per process; Qt keeps the registration until exit.
static void InitUiResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(ui_resources);
    return true;
  }();
  (void)registered;
}

namespace ui {

const char kCommentSoundPath[] = ":/ui/sounds/comment_chime.wav";

QByteArray CommentSoundWav() {
  InitUiResources();
  QFile file(QString::fromLatin1(kCommentSoundPath));
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

CommentSound::CommentSound() = default;
CommentSound::~CommentSound() = default;

void CommentSound::Play() {
  if (!effect_) {
    InitUiResources();
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl(QStringLiteral("qrc") + QString::fromLatin1(kCommentSoundPath)));
  }
  // A chime still playing starts over rather than overlapping itself.
  if (effect_->isPlaying()) effect_->stop();
  effect_->play();
}

bool CommentSound::IsLoading() const {
  return effect_ && (effect_->status() == QSoundEffect::Loading || effect_->status() == QSoundEffect::Null);
}

}  // namespace ui

// A segmented level display: one bar per channel (at most two), lit from
// the left up to the level. Levels are in the program's dB scale (full
// scale +12, −127 silence); a disabled meter shows only its outline.
#pragma once

#include <QWidget>

#include "engine/Levels.h"

namespace aurivo {

class LLevelMeter final : public QWidget {
  Q_OBJECT

public:
  // The scale shown: kBottomDb lights nothing, kTopDb (full scale) everything.
  static constexpr int kBottomDb = -48;
  static constexpr int kTopDb = 12;
  static constexpr int kSegments = 20;

  explicit LLevelMeter(QWidget* parent = nullptr);

  void SetLevels(const LLevelSet& levels);
  // Silence on every channel.
  void Reset();
  [[nodiscard]] const LLevelSet& Levels() const { return levels_; }
  // Segments lit for a level: 0 at or below kBottomDb, kSegments at kTopDb.
  [[nodiscard]] static int LitSegments(int8_t level);

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  LLevelSet levels_;
};

}  // namespace aurivo

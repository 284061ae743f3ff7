/*
 * Paints a horizontal level meter with one bar per channel, lit from the left in green, yellow and
 * red segments. SetLevels and Reset only store the levels and ask for a repaint. paintEvent draws
 * the outline, stops there when the widget is disabled, and otherwise turns each level into a
 * count of lit segments through LitSegments.
 */
#include "app/window/LevelMeter.h"

#include <QPainter>

#include <algorithm>

namespace aurivo {
namespace {

constexpr int kGap = 1;

QColor SegmentColor(int segment) {
  // The last segments are the top 9 dB before full scale (3 dB each).
  if (segment >= LLevelMeter::kSegments - 1) return QColor(220, 40, 30);
  // With 20 segments, segment 19 is red, segments 16 to 18 are yellow, and every lower segment is
  // green.
  if (segment >= LLevelMeter::kSegments - 4) return QColor(235, 190, 30);
  return QColor(40, 180, 70);
}

}  // namespace

LLevelMeter::LLevelMeter(QWidget* parent) : QWidget(parent) { Reset(); }

void LLevelMeter::SetLevels(const LLevelSet& levels) {
  // Capping the count at two keeps paintEvent from reading past levels[1].
  levels_.count = std::min<uint8_t>(levels.count, 2);
  levels_.levels[0] = levels.levels[0];
  levels_.levels[1] = levels.levels[1];
  update();
}

void LLevelMeter::Reset() {
  levels_.count = 0;
  levels_.levels[0] = levels_.levels[1] = kNoSignalLevel;
  update();
}

int LLevelMeter::LitSegments(int8_t level) {
  if (level <= kBottomDb) return 0;
  if (level >= kTopDb) return kSegments;
  // Rounded up, so any level above the bottom lights a segment.
  const int span = kTopDb - kBottomDb;
  // Each segment covers 3 dB of the 60 dB span, and the result is rounded up. For example, −47
  // gives (1*20+59)/60 = 1, 0 gives (48*20+59)/60 = 16, and 11 already lights all 20.
  return ((level - kBottomDb) * kSegments + span - 1) / span;
}

QSize LLevelMeter::sizeHint() const { return QSize(160, 14); }

void LLevelMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The rectangle is shrunk by one pixel so the outline drawn by the pen stays inside the widget.
  const QRect area = rect().adjusted(0, 0, -1, -1);
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawRect(area);
  if (!isEnabled()) return;

  // With no channels, one bar is still drawn, at kNoSignalLevel.
  const int channels = levels_.count == 0 ? 1 : levels_.count;
  const QRect inner = area.adjusted(2, 2, -1, -1);
  const double segmentWidth = static_cast<double>(inner.width()) / kSegments;
  // The gaps between bars are taken from the height first. For example, an inner height of 10 with
  // two channels gives (10-1)/2 = 4.5 per bar.
  const double barHeight = static_cast<double>(inner.height() - (channels - 1) * kGap) / channels;
  painter.setPen(Qt::NoPen);
  for (int c = 0; c < channels; ++c) {
    const int8_t level = levels_.count == 0 ? kNoSignalLevel : levels_.levels[c];
    const int lit = LitSegments(level);
    const double top = inner.top() + c * (barHeight + kGap);
    for (int s = 0; s < lit; ++s) {
      painter.setBrush(SegmentColor(s));
      // Each segment is at least one pixel wide, even when the meter is too narrow for the gap.
      painter.drawRect(QRectF(inner.left() + s * segmentWidth, top, std::max(1.0, segmentWidth - kGap), barHeight));
    }
  }
}

}  // namespace aurivo

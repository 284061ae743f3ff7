/*
 * Draws the program's icons and small pixmaps in code with QPainter instead of loading image
 * files. Each image is a painter function that takes the side length; Draw renders it once onto a
 * transparent square, and DrawIcon repeats that for every size in kIconSizes, so each icon holds
 * one pixmap drawn at each size. ProgramIcon picks a face colour per LIconKind and adds pause bars
 * for the paused kind. All coordinates are fractions of the side, so one function serves every
 * size.
 */
#include "app/window/Icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <numbers>

namespace aurivo {
namespace {

using Painter = std::function<void(QPainter&, double size)>;

// The sizes a desktop asks of an icon; each is drawn, not scaled.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128};

QPixmap Draw(int size, const Painter& paint) {
  QPixmap pixmap(size, size);
  // Without the transparent fill, the area outside the shapes would hold undefined pixels.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter, size);
  return pixmap;
}

QIcon DrawIcon(const Painter& paint) {
  QIcon icon;
  for (int size : kIconSizes) icon.addPixmap(Draw(size, paint));
  return icon;
}

// One and a half periods of a sine across the middle of the square.
QPainterPath Wave(double size) {
  // With a 32-pixel side, the wave runs from x 6.4 to 25.6 with amplitude 5.76, in 25 points.
  QPainterPath path;
  const double left = size * 0.2;
  const double width = size * 0.6;
  const double amplitude = size * 0.18;
  constexpr int kSteps = 24;
  for (int i = 0; i <= kSteps; ++i) {
    const double x = left + width * i / kSteps;
    // The angle runs from 0 to 3π, which is one and a half periods. Subtracting makes the wave
    // rise first, because y grows downward. For example, at i = 4 with side 32: angle π/2, x =
    // 9.6, y = 16 − 5.76 = 10.24.
    const double y = size / 2 - amplitude * std::sin(3 * std::numbers::pi * i / kSteps);
    if (i == 0) path.moveTo(x, y);
    else path.lineTo(x, y);
  }
  return path;
}

void ProgramFace(QPainter& painter, double size, const QColor& fill) {
  const double margin = size / 16;
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin), size / 5, size / 5);
  // The pen width never falls below one pixel, so the wave stays visible at small sizes.
  painter.setPen(QPen(Qt::white, std::max(1.0, size / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(Wave(size));
}

void PauseBars(QPainter& painter, double size, const QColor& color) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // The bars span 0.29 to 0.71 of the side with a 0.06 gap, so the pair is centred.
  const double bar = size * 0.18;
  const double top = size * 0.25;
  painter.drawRect(QRectF(size * 0.29, top, bar, size * 0.5));
  painter.drawRect(QRectF(size * 0.53, top, bar, size * 0.5));
}

}  // namespace

QIcon ProgramIcon(LIconKind kind) {
  // kNormal, and any other value, falls through to the blue face below.
  switch (kind) {
    case LIconKind::kRecording:
      return DrawIcon([](QPainter& p, double s) {
        ProgramFace(p, s, QColor(200, 30, 30));
      });
    case LIconKind::kPaused:
      return DrawIcon([](QPainter& p, double s) {
        ProgramFace(p, s, QColor(60, 60, 60));
        PauseBars(p, s, QColor(255, 170, 0));
      });
    case LIconKind::kNormal:
      break;
  }
  return DrawIcon([](QPainter& p, double s) { ProgramFace(p, s, QColor(30, 90, 170)); });
}

QIcon StartIcon() {
  return DrawIcon([](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6));
  });
}

QIcon StopIcon() {
  return DrawIcon([](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 50, 50));
    p.drawRect(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5));
  });
}

QIcon PauseIcon() {
  return DrawIcon([](QPainter& p, double s) { PauseBars(p, s, QColor(50, 50, 50)); });
}

QPixmap SpeakerPixmap(int size) {
  return Draw(size, [](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 70));
    QPainterPath body;
    body.moveTo(s * 0.12, s * 0.38);
    body.lineTo(s * 0.3, s * 0.38);
    body.lineTo(s * 0.52, s * 0.18);
    body.lineTo(s * 0.52, s * 0.82);
    body.lineTo(s * 0.3, s * 0.62);
    body.lineTo(s * 0.12, s * 0.62);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(QColor(70, 70, 70), std::max(1.0, s / 14), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree. Each arc here sweeps from −50° to +50°,
    // opening to the right of the cone.
    p.drawArc(QRectF(s * 0.45, s * 0.32, s * 0.24, s * 0.36), -50 * 16, 100 * 16);
    p.drawArc(QRectF(s * 0.45, s * 0.18, s * 0.42, s * 0.64), -50 * 16, 100 * 16);
  });
}

QPixmap MicrophonePixmap(int size) {
  return Draw(size, [](QPainter& p, double s) {
    const QColor color(70, 70, 70);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(s * 0.37, s * 0.1, s * 0.26, s * 0.48), s * 0.13, s * 0.13);
    p.setPen(QPen(color, std::max(1.0, s / 14), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The lower half-ellipse, from 180° to 360°, draws the cradle under the capsule.
    p.drawArc(QRectF(s * 0.27, s * 0.3, s * 0.46, s * 0.4), 180 * 16, 180 * 16);
    p.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.86));
    p.drawLine(QPointF(s * 0.36, s * 0.86), QPointF(s * 0.64, s * 0.86));
  });
}

}  // namespace aurivo

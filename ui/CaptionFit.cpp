#include "CaptionFit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>

#include <algorithm>

namespace kvalto {

namespace {

// The tooltip the fitting set, so that a tooltip of the control's own (any
// other text) is never replaced or cleared.
const char* const FittedTip = "kvaltoFittedTip";

const QLabel* fittedLabel(const QWidget* control) {
  const auto* label = qobject_cast<const QLabel*>(control);
  if (!label || label->wordWrap() || label->textFormat() == Qt::RichText || label->text().contains(QLatin1Char('\n')))
    return nullptr;
  if (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())) return nullptr;
  if (label->text().isEmpty() || label->frameShape() != QFrame::NoFrame) return nullptr;
  return label;
}

const QPushButton* fittedButton(const QWidget* control) {
  const auto* button = qobject_cast<const QPushButton*>(control);
  if (!button || button->text().isEmpty() || !button->icon().isNull() || button->text().contains(QLatin1Char('\n')))
    return nullptr;
  return button;
}

// What QPushButton hands its style for drawing, with `text` as its caption.
QStyleOptionButton buttonOption(const QPushButton* button, const QString& text) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.features = QStyleOptionButton::None;
  if (button->isFlat()) option.features |= QStyleOptionButton::Flat;
  if (button->menu()) option.features |= QStyleOptionButton::HasMenu;
  if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  if (button->isDown()) option.state |= QStyle::State_Sunken;
  if (button->isChecked()) option.state |= QStyle::State_On;
  if (!button->isFlat() && !button->isDown()) option.state |= QStyle::State_Raised;
  option.text = text;
  return option;
}

QRect labelTextRect(const QLabel* label) {
  const int margin = label->margin();
  QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
  if (label->indent() > 0) {
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    if (align & Qt::AlignLeft) room.setLeft(room.left() + label->indent());
    if (align & Qt::AlignRight) room.setRight(room.right() - label->indent());
  }
  return room;
}

int textWidth(const QWidget* control, const QString& text, bool mnemonic) {
  return control->fontMetrics().size(mnemonic ? Qt::TextShowMnemonic : 0, text).width();
}

// Draws a caption that does not fit; false when it fits and the control
// draws itself.
bool drawFitted(QWidget* control) {
  const QString shown = ShownCaption(control);
  const QString whole = fittedLabel(control) ? fittedLabel(control)->text()
                        : fittedButton(control) ? fittedButton(control)->text()
                                                : shown;
  const bool cut = shown != whole;
  QString tip = QString(whole).remove(QLatin1Char('&'));
  if (fittedLabel(control)) tip = whole;
  const QVariant given = control->property(FittedTip);
  const bool ours = given.isValid() && control->toolTip() == given.toString();
  if (cut && (control->toolTip().isEmpty() || ours)) {
    control->setToolTip(tip);
    control->setProperty(FittedTip, tip);
  } else if (!cut && ours) {
    control->setToolTip(QString());
    control->setProperty(FittedTip, QVariant());
  }
  if (!cut) return false;

  if (const QLabel* label = fittedLabel(control)) {
    QPainter painter(control);
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    int flags = static_cast<int>(align);
    if (label->buddy()) flags |= Qt::TextShowMnemonic;
    label->style()->drawItemText(&painter, labelTextRect(label), flags, label->palette(), label->isEnabled(), shown,
                                 label->foregroundRole());
  } else if (const QPushButton* button = fittedButton(control)) {
    QStylePainter painter(control);
    painter.drawControl(QStyle::CE_PushButton, buttonOption(button, shown));
  }
  return true;
}

class CaptionFitter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    return control && drawFitted(control);
  }
};

}  // namespace

int CaptionRoom(const QWidget* control) {
  if (const QLabel* label = fittedLabel(control)) return labelTextRect(label).width();
  if (const QPushButton* button = fittedButton(control)) {
    const QStyleOptionButton option = buttonOption(button, button->text());
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // A little air between the caption and the bevel, as the style keeps
    // in a button sized to its caption.
    const int air = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2;
    return contents.width() - 2 * air;
  }
  return -1;
}

QString ShownCaption(const QWidget* control) {
  const QLabel* label = fittedLabel(control);
  const QPushButton* button = label ? nullptr : fittedButton(control);
  if (!label && !button) {
    if (const auto* any = qobject_cast<const QLabel*>(control)) return any->text();
    if (const auto* any = qobject_cast<const QAbstractButton*>(control)) return any->text();
    return QString();
  }
  const QString text = label ? label->text() : button->text();
  const bool mnemonic = button || label->buddy();
  const int room = CaptionRoom(control);
  if (textWidth(control, text, mnemonic) <= room) return text;
  return control->fontMetrics().elidedText(text, Qt::ElideRight, std::max(room, 0),
                                          mnemonic ? Qt::TextShowMnemonic : 0);
}

void FitCaptions(QWidget* window) {
  auto* fitter = new CaptionFitter(window);
  QList<QWidget*> controls;
  controls << window;
  for (QLabel* label : window->findChildren<QLabel*>()) controls << label;
  for (QPushButton* button : window->findChildren<QPushButton*>()) controls << button;
  for (QWidget* control : controls)
    if (qobject_cast<QLabel*>(control) || qobject_cast<QPushButton*>(control)) control->installEventFilter(fitter);
}

}  // namespace kvalto

// SPDX-License-Identifier: GPL-3.0-or-later
#include "clickablelabel.h"

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
    // The rows show folder paths, which are text, never markup.
    setTextFormat(Qt::PlainText);
}

void ClickableLabel::enterEvent(QEnterEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void ClickableLabel::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    // Any button starts the scan; the press is not passed on to QLabel.
    Q_UNUSED(event)
    Q_EMIT clicked();
}

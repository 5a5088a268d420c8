/*
 * Backs the window's log with a Qt plain-text editor, one paragraph per log line. An empty
 * document counts as zero lines even though Qt still holds one empty block. AppendLine, LineCount,
 * LineAt and DeleteLine each keep to that rule. Double clicks are passed on as DblClick.
 */
#include "console/memo_log.h"

#include <QTextBlock>
#include <QTextCursor>
#include <stdexcept>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
}

void TMemo::AppendLine(const std::string& line) {
    // An empty document already has one empty paragraph; the first line takes it.
    if (document()->isEmpty()) setPlainText(QString::fromStdString(line));
    else appendPlainText(QString::fromStdString(line));
    // Puts the cursor at the end so the newest line stays in view.
    moveCursor(QTextCursor::End);
}

std::size_t TMemo::LineCount() const {
    if (document()->isEmpty()) return 0;
    return static_cast<std::size_t>(document()->blockCount());
}

std::string TMemo::LineAt(std::size_t index) const {
    if (index >= LineCount()) throw std::out_of_range("log line index");
    return document()->findBlockByNumber(static_cast<int>(index)).text().toStdString();
}

void TMemo::DeleteLine(std::size_t index) {
    const std::size_t count = LineCount();
    if (index >= count) throw std::out_of_range("log line index");
    // Deleting the only line clears the document, which then counts as zero lines rather than one
    // empty line.
    if (count == 1) {
        clear();
        return;
    }
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(index));
    QTextCursor cursor(block);
    if (index + 1 < count) {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    } else {
        // The last line takes the separator in front of it with it.
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void TMemo::AppendLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) AppendLine(line);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    // The editor's own handling, such as selecting the word, runs before the window hears of the
    // click.
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit DblClick();
}

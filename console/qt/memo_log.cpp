#include "console/qt/memo_log.h"

#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCursor>
#include <optional>
#include <stdexcept>

namespace {

// The bytes a line came as, kept with its paragraph only where they are no UTF-8, together with
// the text they were shown as: once the operator has edited the line, its text counts instead.
class LineBytes final : public QTextBlockUserData {
public:
    LineBytes(std::string bytes, QString shown) : bytes_(std::move(bytes)), shown_(std::move(shown)) {}
    const std::string& Bytes() const { return bytes_; }
    const QString& Shown() const { return shown_; }

private:
    std::string bytes_;
    QString shown_;
};

std::optional<std::string> KeptBytes(const QTextBlock& block) {
    const auto* kept = dynamic_cast<const LineBytes*>(block.userData());
    if (kept == nullptr || kept->Shown() != block.text()) return std::nullopt;
    return kept->Bytes();
}

void KeepBytes(QTextBlock block, const std::optional<std::string>& bytes) {
    if (!bytes) {
        block.setUserData(nullptr);
        return;
    }
    block.setUserData(new LineBytes(*bytes, block.text()));
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
}

void TMemo::AppendLine(const std::string& line) {
    const QString text = QString::fromStdString(line);
    // An empty document already has one empty paragraph; the first line takes it.
    if (document()->isEmpty()) setPlainText(text);
    else appendPlainText(text);
    if (text.toStdString() != line) KeepBytes(document()->lastBlock(), line);
    moveCursor(QTextCursor::End);
}

std::size_t TMemo::LineCount() const {
    if (document()->isEmpty()) return 0;
    return static_cast<std::size_t>(document()->blockCount());
}

std::string TMemo::LineAt(std::size_t index) const {
    if (index >= LineCount()) throw std::out_of_range("log line index");
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(index));
    return KeptBytes(block).value_or(block.text().toStdString());
}

void TMemo::DeleteLine(std::size_t index) {
    const std::size_t count = LineCount();
    if (index >= count) throw std::out_of_range("log line index");
    if (count == 1) {
        clear();
        return;
    }
    // The paragraph that stays beside the removed one keeps its own bytes, whichever of the two
    // the document keeps the paragraph data of.
    const int removed = static_cast<int>(index);
    const int staying = index == 0 ? 1 : removed - 1;
    const std::optional<std::string> stayingBytes = KeptBytes(document()->findBlockByNumber(staying));
    QTextCursor cursor(document()->findBlockByNumber(removed));
    if (index == 0) {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    } else {
        // From the end of the line before, so that the separator in front goes with the line.
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    KeepBytes(document()->findBlockByNumber(index == 0 ? 0 : staying), stayingBytes);
}

void TMemo::AppendLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) AppendLine(line);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit DblClick();
}

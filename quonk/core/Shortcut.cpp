#include "quonk/core/Shortcut.h"

#include <QStringList>
#include <limits>

namespace {

// Digits only: no sign, no spaces, no grouping.
std::optional<quint32> parseDecimal(const QString& text) {
    // Wider than the result so that the range test works: value is at most 4294967295 before each
    // step, and ten times that plus nine fits in 64 bits. 4294967296 is refused at its last digit.
    // An empty text would give 0, but fromStorage drops empty pieces first.
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    return static_cast<quint32>(value);
}

// Keys whose name is not the character Qt's key stands for. The ⌘ key is the
// Super key (Qt's Meta); the key at Help's place is Insert on a PC keyboard.
const QHash<quint32, QKeyCombination>& namedQtKeys() {
    static const QHash<quint32, QKeyCombination> table = [] {
        QHash<quint32, QKeyCombination> t{
            {76, Qt::KeypadModifier | Qt::Key_Enter},
            {71, Qt::Key_Clear},
            {36, Qt::Key_Return},
            {48, Qt::Key_Tab},
            {49, Qt::Key_Space},
            {51, Qt::Key_Backspace},
            {117, Qt::Key_Delete},
            {53, Qt::Key_Escape},
            {114, Qt::Key_Insert},
            {115, Qt::Key_Home},
            {119, Qt::Key_End},
            {116, Qt::Key_PageUp},
            {121, Qt::Key_PageDown},
            {123, Qt::Key_Left},
            {124, Qt::Key_Right},
            {126, Qt::Key_Up},
            {125, Qt::Key_Down},
        };
        // The order is the meaning: index 0 is F1 and index 19 is F20, so 122 becomes Qt::Key_F1
        // and 90 becomes Qt::Key_F20. The list in names() has the same order.
        const quint32 fKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                 103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
        for (int i = 0; i < 20; ++i)
            t.insert(fKeys[i], QKeyCombination(Qt::Key(Qt::Key_F1 + i)));
        return t;
    }();
    return table;
}

} // namespace

std::optional<Shortcut> Shortcut::fromStorage(const QString& text) {
    // Empty pieces are dropped before the count, so "21:" leaves one piece and is refused.
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto keyCode = parseDecimal(pieces[0]);
    const auto modifiers = parseDecimal(pieces[1]);
    if (!keyCode || !modifiers)
        return std::nullopt;
    return Shortcut{*keyCode, *modifiers};
}

QString Shortcut::storage() const {
    return QStringLiteral("%1:%2").arg(keyCode).arg(modifiers);
}

std::optional<QKeyCombination> Shortcut::keyCombination() const {
    // 2816 is 0x0100 + 0x0200 + 0x0800, so its held modifiers are Meta, Shift and Alt; with key
    // code 21, labelled "4", the result is Meta+Alt+Shift+4.
    const Qt::KeyboardModifiers held = qtModifiers(modifiers);
    // The table's own modifiers are added to the held ones; the keypad's Enter, code 76, needs
    // this to keep its keypad flag.
    if (const auto named = namedQtKeys().constFind(keyCode); named != namedQtKeys().cend())
        return QKeyCombination(held | named->keyboardModifiers(), named->key());
    QString name = names().value(keyCode);
    // The keypad's keys are the characters' keys with the keypad modifier.
    Qt::KeyboardModifiers keypad;
    if (name.startsWith(QLatin1String("Num"))) {
        name = name.mid(3);
        keypad = Qt::KeypadModifier;
    }
    // Only a single visible ASCII character passes, because for these Qt's key values equal the
    // upper-case character code. "Num7" arrives here as "7", and an unknown code as an empty text.
    if (name.size() != 1 || name.at(0).unicode() < 0x21 || name.at(0).unicode() > 0x7e)
        return std::nullopt;
    return QKeyCombination(held | keypad, Qt::Key(name.at(0).toUpper().unicode()));
}

Qt::KeyboardModifiers Shortcut::qtModifiers(quint32 carbonModifiers) {
    Qt::KeyboardModifiers held;
    if (carbonModifiers & controlKey)
        held |= Qt::ControlModifier;
    if (carbonModifiers & optionKey)
        held |= Qt::AltModifier;
    if (carbonModifiers & shiftKey)
        held |= Qt::ShiftModifier;
    if (carbonModifiers & cmdKey)
        held |= Qt::MetaModifier;
    return held;
}

// The labels are also input: keyCombination() and the menu's key hints read a one-character label
// as the key itself, and the prefix "Num" means the keypad, so a changed label can change the key
// Qt gets.
const QHash<quint32, QString>& Shortcut::names() {
    static const QHash<quint32, QString> table = [] {
        QHash<quint32, QString> t{
            {0, "A"},     {1, "S"},      {2, "D"},     {3, "F"},     {4, "H"},     {5, "G"},
            {6, "Z"},     {7, "X"},      {8, "C"},     {9, "V"},     {11, "B"},    {12, "Q"},
            {13, "W"},    {14, "E"},     {15, "R"},    {16, "Y"},    {17, "T"},    {31, "O"},
            {32, "U"},    {34, "I"},     {35, "P"},    {37, "L"},    {38, "J"},    {40, "K"},
            {45, "N"},    {46, "M"},     {18, "1"},    {19, "2"},    {20, "3"},    {21, "4"},
            {23, "5"},    {22, "6"},     {26, "7"},    {28, "8"},    {25, "9"},    {29, "0"},
            {24, "="},    {27, "-"},     {30, "]"},    {33, "["},    {39, "'"},    {41, ";"},
            {43, ","},    {44, "/"},     {47, "."},    {42, "\\"},   {50, "`"},    {82, "Num0"},
            {83, "Num1"}, {84, "Num2"},  {85, "Num3"}, {86, "Num4"}, {87, "Num5"}, {88, "Num6"},
            {89, "Num7"}, {91, "Num8"},  {92, "Num9"}, {65, "Num."}, {67, "Num*"}, {69, "Num+"},
            {78, "Num-"}, {75, "Num/"},  {81, "Num="}, {76, "⌤"},    {71, "⌧"},    {36, "↩"},
            {48, "⇥"},    {49, "Space"}, {51, "⌫"},    {117, "⌦"},   {53, "⎋"},    {114, "Help"},
            {115, "↖"},   {119, "↘"},    {116, "⇞"},   {121, "⇟"},   {123, "←"},   {124, "→"},
            {126, "↑"},   {125, "↓"},
        };
        const quint32 fKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                 103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
        for (int i = 0; i < 20; ++i)
            t.insert(fKeys[i], QStringLiteral("F%1").arg(i + 1));
        return t;
    }();
    return table;
}

const QSet<quint32>& Shortcut::functionKeys() {
    // The same twenty codes as the function-key lists in both tables; the three must be kept in
    // step.
    static const QSet<quint32> keys{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                    103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    return keys;
}

QString Shortcut::keyName(quint32 keyCode) {
    const auto it = names().constFind(keyCode);
    return it != names().cend() ? *it : QStringLiteral("Key %1").arg(keyCode);
}

// The reverse of qtModifiers for the four modifiers; others, such as the keypad flag, are dropped.
// Meta with Shift gives 0x0300.
quint32 Shortcut::carbonModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= controlKey;
    if (modifiers & Qt::AltModifier)
        mask |= optionKey;
    if (modifiers & Qt::ShiftModifier)
        mask |= shiftKey;
    if (modifiers & Qt::MetaModifier)
        mask |= cmdKey;
    return mask;
}

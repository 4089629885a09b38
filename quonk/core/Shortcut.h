#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <Qt>
#include <optional>

// One key combination: a macOS virtual key code (layout independent, letters
// numbered by their place on a US keyboard) and a Carbon modifier mask. These
// are the stored form on every platform; backends translate them.
struct Shortcut {
    static constexpr quint32 cmdKey = 0x0100;
    static constexpr quint32 shiftKey = 0x0200;
    static constexpr quint32 optionKey = 0x0800;
    static constexpr quint32 controlKey = 0x1000;

    quint32 keyCode = 0;
    quint32 modifiers = 0;

    // "21:2816"; absent when the text does not parse (the empty text included).
    static std::optional<Shortcut> fromStorage(const QString& text);
    QString storage() const;

    // The same key for Qt (menus, key events); none for a key code Qt has no key for.
    std::optional<QKeyCombination> keyCombination() const;
    static Qt::KeyboardModifiers qtModifiers(quint32 carbonModifiers);

    static const QHash<quint32, QString>& names();
    static const QSet<quint32>& functionKeys();
    // The name of a key, or "Key " and its number.
    static QString keyName(quint32 keyCode);
    // Meta (the Super key) stands for ⌘.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

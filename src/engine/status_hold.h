#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace virlok {

// The status line's text on its way to the label. A poll tick writes the line more than once
// (empty first, then what it found), and every write that changes the text tells assistive
// technology of a new name: held for the tick, the line gets only the text the tick ends with,
// so a status that stays the same is no change at all. Nothing is painted in the middle of a
// tick but a message box, which flush() lets show the text as it stands.
class StatusHold {
public:
    explicit StatusHold(std::function<void(const QString&)> show);

    void show(const QString& text);
    void flush();

    // Holds every text written while it lasts; shows the last one when it ends.
    class During {
    public:
        explicit During(StatusHold& hold);
        ~During();
        During(const During&) = delete;
        During& operator=(const During&) = delete;

    private:
        StatusHold& hold_;
        const bool outer_;
    };

private:
    std::function<void(const QString&)> show_;
    bool holding_ = false;
    std::optional<QString> held_;
};

}  // namespace virlok

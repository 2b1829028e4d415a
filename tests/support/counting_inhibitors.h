#pragma once

#include <QString>
#include <atomic>
#include <memory>

#include "engine/update_engine.h"
#include "platform/sleep_inhibitor.h"

namespace virlok::test {

// Sleep inhibitors handed out in place of logind's, counted: how many are held now and how
// many were ever taken. Thread-safe, as the command line takes them on its device threads.
class CountingInhibitors {
public:
    SleepInhibitorSource source() {
        return [this](const QString& /*why*/) { return std::make_unique<Held>(*this); };
    }
    int held() const { return held_.load(); }
    int taken() const { return taken_.load(); }

private:
    class Held final : public SleepInhibitor {
    public:
        explicit Held(CountingInhibitors& owner) : owner_(owner) {
            ++owner_.held_;
            ++owner_.taken_;
        }
        ~Held() override { --owner_.held_; }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        CountingInhibitors& owner_;
    };

    std::atomic<int> held_{0};
    std::atomic<int> taken_{0};
};

}  // namespace virlok::test

#include "platform/ui/ViewEvent.h"

#include <memory>
#include <mutex>

namespace {

using Observer = std::function<void(const ViewEvent&)>;

// Allocated once and never freed, so that nothing is released while the
// program's statics are being torn down.
struct ObserverSlot {
    std::mutex mu;
    std::shared_ptr<const Observer> observer;
};

ObserverSlot& slot() {
    static ObserverSlot* const s = new ObserverSlot;
    return *s;
}

}  // namespace

void setViewObserver(Observer observer) {
    auto next = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
    std::lock_guard lock(slot().mu);
    slot().observer = std::move(next);
}

void emitViewEvent(const ViewEvent& event) {
    std::shared_ptr<const Observer> observer;
    {
        std::lock_guard lock(slot().mu);
        observer = slot().observer;
    }
    if (observer) (*observer)(event);
}

#pragma once

#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

namespace device_disposal {

template <typename Device> QCoro::Task<void> disposeAndDrop(std::unique_ptr<Device> device) {
    auto disposing = device->dispose();
    co_await std::move(disposing);
}

} // namespace device_disposal

// Lets a device go once its dispose has run, without making the caller wait: views drop their
// devices when they go away, where nothing can be awaited.
template <typename Device> void disposeLater(std::unique_ptr<Device> device, const QString& what) {
    if (device)
        detach(nullptr, device_disposal::disposeAndDrop(std::move(device)), what);
}

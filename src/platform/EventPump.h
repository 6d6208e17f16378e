#pragma once

namespace zr {

// Lets pending window events run while a long command is under way.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pump() = 0;
};

} // namespace zr

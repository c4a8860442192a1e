#pragma once
// The voice controller's view of the reader, over the shared state's ReaderState.
#include "controller.h"
#include "reader_control.h"

namespace qorv {

class ReaderStatePort final : public ReaderPort {
public:
    explicit ReaderStatePort(ReaderState& reader) : reader_(reader) {}
    bool speaking() override { return reader_speaking(reader_); }
    void stop_reading() override { qorv::stop_reading(reader_); }
    bool toggle_pause() override { return qorv::toggle_pause(reader_); }

private:
    ReaderState& reader_;
};

}  // namespace qorv

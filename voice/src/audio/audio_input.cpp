// The sample formats' names and sizes, and the choice of the sound server's source to record.
#include "audio/audio_input.h"

namespace qorv {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
    }
    return "?";
}

std::size_t sample_format_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
        case SampleFormat::U8:
            return 1;
        case SampleFormat::I16:
        case SampleFormat::U16:
            return 2;
        case SampleFormat::I32:
        case SampleFormat::U32:
        case SampleFormat::F32:
            return 4;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64:
            return 8;
    }
    return 1;
}

bool is_sink_monitor(const ServerSource& source) {
    return source.monitor_of_sink || source.device_class == "monitor";
}

std::optional<std::string> choose_microphone(std::string_view default_source,
                                             std::span<const ServerSource> sources) {
    if (default_source.empty()) return std::nullopt;
    for (const ServerSource& s : sources)
        if (s.name == default_source)
            return is_sink_monitor(s) ? std::nullopt : std::optional(s.name);
    return std::nullopt;
}

}  // namespace qorv

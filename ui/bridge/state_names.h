#pragma once
// The voice logic's states as QML knows them. voice/ has no Qt, so its enums are plain C++; each
// is mirrored here under the same names and numbers (checked below at compile time) and
// registered with the module, so a page compares by name: `PillState.Reading`,
// `HotkeyMode.Toggle`, `ProviderState.Failed`. The update's states are UpdateActions' own.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/app_state.h"
#include "dictation/status_notice.h"
#include "records/settings.h"

namespace qorv_ui {

// The pill window's `pill_state` (qorv::PillState).
namespace pill_states {
Q_NAMESPACE
QML_NAMED_ELEMENT(PillState)
enum Value {
    Hidden = 0,
    Recording = 1,
    Recognising = 2,
    Pasted = 3,
    Notice = 4,
    Reading = 5,
    AiWorking = 6,
};
Q_ENUM_NS(Value)
}  // namespace pill_states

// The main window's `dictate_mode` (qorv::HotkeyMode).
namespace hotkey_modes {
Q_NAMESPACE
QML_NAMED_ELEMENT(HotkeyMode)
enum Value { Automatic = 0, Hold = 1, Toggle = 2 };
Q_ENUM_NS(Value)
}  // namespace hotkey_modes

// A provider row's `status` (qorv::ProviderState).
namespace provider_states {
Q_NAMESPACE
QML_NAMED_ELEMENT(ProviderState)
enum Value { Unknown = 0, Working = 1, Failed = 2 };
Q_ENUM_NS(Value)
}  // namespace provider_states

// The two sides agree value by value.
namespace state_names_check {
template <typename Voice, typename Qml>
constexpr bool same(Voice v, Qml q) {
    return static_cast<int>(v) == static_cast<int>(q);
}
using qorv::PillState;
static_assert(same(PillState::Hidden, pill_states::Hidden));
static_assert(same(PillState::Recording, pill_states::Recording));
static_assert(same(PillState::Recognising, pill_states::Recognising));
static_assert(same(PillState::Pasted, pill_states::Pasted));
static_assert(same(PillState::Notice, pill_states::Notice));
static_assert(same(PillState::Reading, pill_states::Reading));
static_assert(same(PillState::AiWorking, pill_states::AiWorking));
using qorv::HotkeyMode;
static_assert(same(HotkeyMode::Automatic, hotkey_modes::Automatic));
static_assert(same(HotkeyMode::Hold, hotkey_modes::Hold));
static_assert(same(HotkeyMode::Toggle, hotkey_modes::Toggle));
using qorv::ProviderState;
static_assert(same(ProviderState::Unknown, provider_states::Unknown));
static_assert(same(ProviderState::Working, provider_states::Working));
static_assert(same(ProviderState::Failed, provider_states::Failed));
}  // namespace state_names_check

}  // namespace qorv_ui

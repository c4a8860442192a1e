#pragma once
// The UI globals of an engine: the `Theme` singleton, also reachable as `theme`.
class QQmlEngine;
class QObject;

namespace qorv_ui {

// The engine's `Theme` singleton (made on first use); null if the module is not linked.
QObject* theme(QQmlEngine& engine);

// Makes the singleton reachable as the context property `theme` for every component the engine
// creates, so declarations can write `theme.dark` as well as `Theme.dark`, and installs the
// accessibility of the text inputs and the watch of the clicks that continue a gesture
// (`ClickGesture`). Call it before the engine creates a window.
void install_globals(QQmlEngine& engine);

}  // namespace qorv_ui

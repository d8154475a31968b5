// Opacities that follow a target with different speeds up and down: the interface controls, the
// corner buttons and the coffee heart.
#pragma once

namespace velm::ui {

// Moves value towards target by 1 - exp(-dt / tau), tau = tauRise while rising, tauFall while falling.
float easeTowards(float value, float target, float dt, float tauRise, float tauFall);

// Whether the controls stay visible: the shorter of the interface's own idle time and the shell's
// stays below 12 s while the pointer is over an interface window, else below 2.5 s.
bool controlsStayVisible(float interfaceIdle, double shellIdle, bool pointerOverWindow);

}  // namespace velm::ui

// The presses waiting for their paste (hotkeys/Dispatch.cpp).
#pragma once

// Forgets the presses still waiting; a paste under way finishes. The keys' stop.
void DropWaitingPastes();

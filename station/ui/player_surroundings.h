// The window, the radio and the link as the players see them (station/audio/audio_hooks.h).
#pragma once

class PlayerSurroundings;

// The one instance, installed by BeginWork.
PlayerSurroundings& WindowPlayerSurroundings();

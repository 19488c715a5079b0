// The window's captions in the chosen language.
#pragma once

// Reloads the language files and applies the chosen language's texts: 0 when applied, 1 when that
// language is not loaded (the captions stay as they were).
int ApplyLangCaptions();

/*
 * Keeps the one installed RadioView in an atomic pointer, readable from any thread.
 */
#include "station/radio/radio_view.h"

#include <atomic>

namespace {

std::atomic<RadioView*> View{nullptr};

}  // namespace

void SetRadioView(RadioView* view) { View = view; }
RadioView* CurrentRadioView() { return View; }

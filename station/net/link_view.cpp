/*
 * Keeps the installed view atomically, readable from any thread.
 */
#include "station/net/link_view.h"

#include <atomic>

namespace {

std::atomic<LinkView*> View{nullptr};

}  // namespace

void SetLinkView(LinkView* view) { View = view; }
LinkView* CurrentLinkView() { return View; }

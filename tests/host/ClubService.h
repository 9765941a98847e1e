#pragma once

#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"

// The service as tidewell-host's commands meet it, on a loopback peer: the
// bundle's server addresses point at the peer, every account is validated and
// lists the calendars Home and Club. Each test answers the page upload itself.
void answerAsClubService(twtest::PluginWorld& world, tw::test::LoopbackPeer& peer);

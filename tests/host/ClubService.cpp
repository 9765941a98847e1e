/*
 * Points the world's server addresses at the peer and installs two fixed answers: neither handler
 * reads its request, so whatever user name and password arrive, the account check succeeds with
 * one account ID and the list names two calendars.
 */
#include "ClubService.h"

using tw::test::LoopbackPeer;

void answerAsClubService(twtest::PluginWorld& world, LoopbackPeer& peer)
{
    world.pointServerInfoAt(peer.url(QString()));
    peer.setHandler("/service/account", [](const LoopbackPeer::Request&) {
        return LoopbackPeer::Response::xmlPlist(QVariantMap{
            {"result", "ok"}, {"publishURL", "http://svc/publish/chessclub/"}, {"accountID", "A1"}});
    });
    peer.setHandler("/service/calendars", [](const LoopbackPeer::Request&) {
        return LoopbackPeer::Response::xmlPlist(
            QVariantMap{{"result", "ok"},
                        {"calendars", QVariantList{QVariantMap{{"filename", "Home.ics"}},
                                                   QVariantMap{{"filename", "Club.ics"}}}}});
    });
}

#include "support/EmptyNetwork.h"

namespace tw::test {

namespace {
constexpr char kInsideMarker[] = "TW_TEST_INSIDE_EMPTY_NETWORK_NAMESPACE";
}

bool insideEmptyNetwork()
{
    return qEnvironmentVariableIsSet(kInsideMarker);
}

InnerRun runInEmptyNetwork(const QString& gtestFilter)
{
    return runAgainUnder(kInsideMarker, {QStringLiteral("--net")}, gtestFilter);
}

} // namespace tw::test

// The host refuses a plug-in module built for another interface, before it
// calls into the module, and says why: through the loader and on the command
// line. The real bundle passes the same check.
#include "host/app/PluginLoader.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

namespace {

struct RefusedBundle
{
    const char* name;
    const char* reason;
};

TEST(PluginInterfaceVersion, ModulesBuiltForAnotherInterfaceAreRefusedWithTheReason)
{
    const RefusedBundle cases[] = {
        {"Stale", "was built for plug-in interface version 999; this host needs version 2."},
        {"Unversioned", "does not say which plug-in interface it was built for; this host needs version 2."},
    };
    for (const RefusedBundle& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle =
            QStringLiteral(TW_BINARY_DIR "/test-bundles/%1.plugin").arg(QLatin1String(c.name));
        host::PluginLoader loader;
        QString error;
        EXPECT_FALSE(loader.load(bundle, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("Rebuild or reinstall the plug-in.")))
            << error.toStdString();
        EXPECT_EQ(loader.pluginClass(), nullptr);

        const tw::test::ProgramRun info =
            tw::test::runProgram(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
                                 {QStringLiteral("--bundle"), bundle, QStringLiteral("info")});
        EXPECT_EQ(info.status, 1);
        EXPECT_TRUE(info.err.contains(QLatin1String(c.reason))) << info.err.toStdString();
        EXPECT_TRUE(info.out.isEmpty()) << info.out.toStdString();
    }
}

TEST(PluginInterfaceVersion, TheBuiltBundleSpeaksTheHostsVersion)
{
    host::PluginLoader loader;
    QString error;
    ASSERT_TRUE(loader.load(QStringLiteral(TW_BUNDLE_DIR), &error)) << error.toStdString();
    EXPECT_NE(loader.pluginClass(), nullptr);
}

} // namespace

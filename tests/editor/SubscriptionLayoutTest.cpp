// The RSS and webcal sections as the author sees them: one above the other,
// their fields start at the same left edge.
#include "EditorSupport.h"

#include <QLineEdit>
#include <QTabWidget>

namespace {

class SubscriptionLayoutTest : public twtest::EditorFixture
{
};

TEST_F(SubscriptionLayoutTest, RSSAndWebcalFieldsLineUp)
{
    auto* rss = control<QLineEdit>("rssLabel");
    auto* webcal = control<QLineEdit>("webcalLabel");
    ASSERT_TRUE(rss && webcal);
    // The tab that holds them is shown, laid out at the view's size.
    for (QWidget* up = rss->parentWidget(); up && up != root; up = up->parentWidget()) {
        if (auto* tabs =
                qobject_cast<QTabWidget*>(up->parentWidget() ? up->parentWidget()->parentWidget() : nullptr))
            tabs->setCurrentWidget(up);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(rss->isVisible() && webcal->isVisible());
    EXPECT_EQ(rss->mapTo(root, QPoint()).x(), webcal->mapTo(root, QPoint()).x());
    EXPECT_LT(rss->mapTo(root, QPoint()).y(), webcal->mapTo(root, QPoint()).y()) << "RSS above webcal";
}

} // namespace

/*
 * Checks the arithmetic behind the message and selection dialogs without opening a window. Text
 * widths, font height and DPI go in as plain numbers, and rectangles or result codes come out. The
 * layout tests refill one input structure step by step, so a later expectation also depends on the
 * fields set before it.
 */
#include <gtest/gtest.h>

#include "app/select_dlg_logic.h"

using namespace rastrel;

TEST(MessageText, TitleSplitAtTheFirstBar) {
    const struct {
        const char *text;
        const char *title;
        const char *wantTitle;
        const char *wantMsg;
    } cases[] = {
        {"Title|Message", "", "Title", "Message"},
        {"T|a|b", "", "T", "a|b"},
        {"Only message", "", "", "Only message"},
        {"T|M", "Given", "Given", "M"},
        {"|M", "", "", "M"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A given title wins, yet the text is still split: "T|M" with "Given" loses its "T" and
        // shows only "M".
        TTitledText r = SplitTitle(c.text, c.title);
        EXPECT_EQ(r.Title, c.wantTitle);
        EXPECT_EQ(r.Message, c.wantMsg);
    }
}

TEST(WorkArea, KeepsWindowsInsideWithScaledMargins) {
    const TRectI work{0, 0, 1920, 1040};
    const struct {
        int left, top, dpi, wantLeft, wantTop;
    } cases[] = {
        {100, 100, 96, 100, 100},    // inside: unchanged
        {1800, 100, 96, 1500, 100},  // right edge: 1920 - 400 - 20
        {-50, -10, 96, 20, 20},      // left and top
        {100, 900, 96, 100, 710},    // bottom: 1040 - 300 - 30
        {1800, 900, 144, 1490, 695}, // margins scaled by 1.5
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.left);
        int l = c.left, t = c.top;
        // The height, 300, is passed before the width, 400. Only the margins follow the DPI: at
        // 144 they are 30 and 45, so the last case gives 1920 - 400 - 30 = 1490 and 1040 - 300 -
        // 45 = 695.
        AdjustToWorkArea(l, t, 300, 400, work, c.dpi);
        EXPECT_EQ(l, c.wantLeft);
        EXPECT_EQ(t, c.wantTop);
    }
    // A work area that does not start at the origin (second monitor).
    int l = 1900, t = 5;
    // The margin of 20 is added to the area's own origin: 1920 + 20 and 30 + 20.
    AdjustToWorkArea(l, t, 300, 400, {1920, 30, 1280, 1000}, 96);
    EXPECT_EQ(l, 1940);
    EXPECT_EQ(t, 50);
}

TEST(SelectLayout, RowsOfThreeRightAligned) {
    TSelectLayoutInput in;
    in.LineWidths = {100};
    in.FontHeight = 15; // buttons 36 high, rows 41 apart
    // The cancel button is not counted here, so two buttons lay out as three.
    in.ButtonCount = 2;
    TSelectLayout L = ComputeSelectLayout(in);
    // The row of three sets the width, as the message is narrower: 50 on the left, three buttons
    // of 105, two gaps of 5 and 10 on the right make 385.
    EXPECT_EQ(L.ClientWidth, 3 * 105 + 70);
    ASSERT_EQ(L.Buttons.size(), 3u);
    const int right = L.ClientWidth - 10;
    EXPECT_EQ(L.Buttons[2].X + L.Buttons[2].W, right); // cancel last
    EXPECT_EQ(L.Buttons[1].X, L.Buttons[2].X - 110);
    EXPECT_EQ(L.Buttons[0].X, 50);
    EXPECT_EQ(L.Buttons[0].H, 36);
    EXPECT_EQ(L.Message, (TRectI{50, 10, 325, 10 + 18}));

    in.ButtonCount = 4; // a full row, then the fourth and cancel
    L = ComputeSelectLayout(in);
    ASSERT_EQ(L.Buttons.size(), 5u);
    EXPECT_EQ(L.Buttons[0].Y, L.Buttons[2].Y);
    EXPECT_EQ(L.Buttons[3].Y, L.Buttons[0].Y + 41);
    EXPECT_EQ(L.Buttons[4].X + L.Buttons[4].W, right);
    // The short second row keeps to the right edge: 375 - 210 - 5 puts the fourth button at 160,
    // under the middle one of the first row.
    EXPECT_EQ(L.Buttons[3].X, right - 2 * 105 - 5);
    EXPECT_EQ(L.ClientHeight, L.Buttons[4].Y + 36 + 10);
}

// A caption longer than the button ("In den Papierkorb" in a narrow button)
// widens every button, keeping its margins; short captions change nothing.
TEST(SelectLayout, ButtonsFitTheirLongestCaption) {
    TSelectLayoutInput in;
    in.ButtonCount = 2;
    in.ButtonTextWidths = {60, 40, 50};
    // The longest caption, 60, still fits with its margins, so the default width of 105 stands.
    EXPECT_EQ(ComputeSelectLayout(in).Buttons[1].W, 105);
    in.ButtonWidth = 80;
    in.ButtonTextWidths = {60, 118, 50};
    TSelectLayout L = ComputeSelectLayout(in);
    for (const TRectI &b : L.Buttons)
        EXPECT_EQ(b.W, 118 + 2 * kButtonTextMargin);
    EXPECT_EQ(L.ClientWidth, 3 * (118 + 2 * kButtonTextMargin) + 70);
    in.Dpi = 192; // margins scale with the screen, text widths are measured already
    EXPECT_EQ(ComputeSelectLayout(in).Buttons[0].W, 118 + 4 * kButtonTextMargin);
}

TEST(SelectLayout, WideBoldMessagesAndScaling) {
    TSelectLayoutInput in;
    in.LineWidths = {200, 400, 80};
    in.Bold = true; // 400 * 5 / 4 = 500
    in.FontHeight = 10;
    TSelectLayout L = ComputeSelectLayout(in);
    // Here the message is wider than the button row's 385 and sets the client width.
    EXPECT_EQ(L.ClientWidth, 50 + 500 + 10);
    EXPECT_EQ(L.Message.H, 10 + 3 * 12);
    in.HasOption = true;
    TSelectLayout withOption = ComputeSelectLayout(in);
    // The -1 lets the option start exactly at the message's lower edge; only an overlap fails.
    EXPECT_GT(withOption.Option.Y, L.Message.Y + L.Message.H - 1);
    EXPECT_GT(withOption.Buttons[0].Y, withOption.Option.Y + withOption.Option.H - 1);

    in = {};
    in.LineWidths = {10};
    in.Dpi = 192;
    in.ButtonWidth = 80;
    // 192 DPI doubles everything fixed: buttons from 80 to 160, and margins with gaps from 70 to
    // 140.
    EXPECT_EQ(ComputeSelectLayout(in).ClientWidth, 3 * 160 + 140);
}

TEST(SelectDialog, FocusOptionAndResult) {
    EXPECT_EQ(InitialFocusIndex(0, 2), -1);
    EXPECT_EQ(InitialFocusIndex(1, 2), 1);
    // The value carries the button number with 256 added when the option is ticked, so 257 still
    // focuses button 1.
    EXPECT_EQ(InitialFocusIndex(256 + 1, 2), 1);
    EXPECT_EQ(InitialFocusIndex(2, 2), -1); // beyond the buttons
    EXPECT_TRUE(InitialOptionChecked(256));
    EXPECT_FALSE(InitialOptionChecked(1));
    // -256 has the 256 bit set in two's complement, so testing that bit alone would wrongly report
    // a tick.
    EXPECT_FALSE(InitialOptionChecked(-256));
    EXPECT_EQ(SelectResult(1, false), 1);
    EXPECT_EQ(SelectResult(1, true), 257);
    // A negative result passes through without the option; adding 256 would turn it into 255.
    EXPECT_EQ(SelectResult(-1, true), -1);
}

TEST(MessageBox, DefaultButton) {
    EXPECT_EQ(DefaultMessageButton(mbOK | mbCancel), mbOK);
    EXPECT_EQ(DefaultMessageButton(mbYes | mbNo), mbYes);
    // This set holds neither mbOK nor mbYes, and the answer is mbRetry although the set does not
    // contain it.
    EXPECT_EQ(DefaultMessageButton(mbAbort | mbIgnore), mbRetry);
}

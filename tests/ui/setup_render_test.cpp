// The account setup sheet drawn through the Qt painter offscreen and driven
// through the frame loop with input events, as the window would.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/setup_sheet/setup_sheet.h"
#include "ui/shell/strings.h"
#include "ui_support.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/qt/qt_painter.h"

namespace {

using namespace zarn_ui;
using mail::SetupField;
using ui_support::count_near;

const Theme kTheme = Theme::dark();

QRect q(const Rect& r) {
  return QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width()),
               static_cast<int>(r.height()));
}

class Host : public mail::SetupHost {
 public:
  const mail::AccountList& accounts() const override { return list; }
  const mail::StorageLocation& storage() const override { return location; }
  bool has_engine() const override { return false; }
  std::optional<mail::RequestId> send_request(mail::EngineRequest) override { return {}; }
  void set_status(std::string) override {}
  void adopt_saved_accounts(mail::AccountList l) override { list = std::move(l); }
  void adopt_remaining_accounts(mail::AccountList l) override { list = std::move(l); }
  mail::AccountList list;
  mail::StorageLocation location = mail::StorageLocation::none();
};

struct Window {
  qt::QtTextRenderer text;
  Host host;
  I18nManager texts;
  std::unique_ptr<mail::SetupSheet> sheet;
  std::unique_ptr<FrameLoop> loop;
  Instant t0 = Clock::now();

  Window() {
    mail::ensure_strings_in(texts);
    mail::SetupWorkers workers;
    workers.verify = [](const mail::AccountSettings&, const std::atomic<bool>&) {
      return mail::VerifyOutcome{};
    };
    workers.discover = [](const std::string&, const std::atomic<bool>&) {
      return std::optional<mail::ProviderSettings>{};
    };
    sheet = std::make_unique<mail::SetupSheet>(host, std::move(workers), kTheme, texts);
    sheet->open_setup(false, 0);
    loop = std::make_unique<FrameLoop>(*sheet, text, nullptr);
    loop->resize({900, 700});
    frame();
  }
  void frame() {
    loop->request_layout();
    loop->run_frame(t0);
    loop->finish_frame();
  }
  void type(std::string_view s) {
    for (char c : s) loop->dispatch(TextEvent{std::string(1, c)});
    frame();
  }
  void click(Point p) {
    loop->dispatch(PointerMove{.pos = p});
    loop->dispatch(PointerPress{.pos = p});
    loop->dispatch(PointerRelease{.pos = p});
    frame();
  }
  QImage render() {
    QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter qp(&image);
    qt::QtPainter painter(qp, text);
    loop->paint(painter, t0);
    return image;
  }
};

TEST(SetupRender, TheAddSheetShowsItsCardLabelsInErrorAndThePrimaryButton) {
  Window w;
  const QImage image = w.render();
  const auto& g = w.sheet->geometry();
  image.save("/tmp/setup_add_render.png");
  // The card, centred, in the raised surface colour.
  const QRect inner = q(Rect::xywh(g.sheet.left + 6, g.heading.y + 40, 12, 40));
  EXPECT_GT(count_near(image, inner, kTheme.colors.surface_raised, 6),
            inner.width() * inner.height() / 2);
  // Nothing typed: the email label is drawn in the error colour.
  const QRect email_label = q(g.labels[static_cast<std::size_t>(SetupField::Email)]);
  EXPECT_GT(count_near(image, email_label, kTheme.colors.error, 40), 10);
  const QRect name_label = q(g.labels[static_cast<std::size_t>(SetupField::DisplayName)]);
  EXPECT_EQ(count_near(image, name_label, kTheme.colors.error, 40), 0);
  // The primary button fills with the accent.
  const QRect primary = q(g.primary);
  EXPECT_GT(count_near(image, primary, kTheme.colors.accent, 8),
            primary.width() * primary.height() / 3);
  EXPECT_EQ(g.primary.width(), w.sheet->metrics().primary_width);
}

TEST(SetupRender, TypingAGmailAddressThroughTheLoopSwitchesToTheOAuthButton) {
  Window w;
  // The frame loop focused the sheet's first input; Tab moves to the email.
  w.loop->dispatch(KeyPress{.key = Key::Tab});
  w.type("ada@gmail.com");
  ASSERT_EQ(w.sheet->form().text(SetupField::Email), "ada@gmail.com");
  EXPECT_EQ(w.sheet->form().auth, mail::AuthKind::OAuth);
  const QImage image = w.render();
  image.save("/tmp/setup_oauth_render.png");
  const auto& g = w.sheet->geometry();
  // The email label is no longer in the error colour; the password row is
  // the sign-in button now.
  const QRect email_label = q(g.labels[static_cast<std::size_t>(SetupField::Email)]);
  EXPECT_EQ(count_near(image, email_label, kTheme.colors.error, 40), 0);
  EXPECT_TRUE(w.sheet->input_rect(SetupField::Password).empty());
  ASSERT_FALSE(g.oauth_button.empty());
  const QImage button = image.copy(q(g.oauth_button));
  const auto [first, last] = ui_support::inked_columns(button, 150);
  EXPECT_LT(first, last);  // its label is drawn

  // A click on the IMAP TLS toggle through the loop switches the port.
  w.click(g.imap_tls.center());
  EXPECT_EQ(w.sheet->form().text(SetupField::ImapPort), "143");
  // A press outside the card closes the sheet.
  w.click({4, 4});
  EXPECT_FALSE(w.sheet->is_open());
}

}  // namespace

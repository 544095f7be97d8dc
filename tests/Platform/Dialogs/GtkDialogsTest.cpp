// Drives the real GTK dialogs; needs a display (ctest runs it under xvfb-run) and skips without.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Dialogs/Dialogs.h"
#include "Platform/Link/Link.h"
#include "Platform/PlatformLog.h"

namespace {

// Looks a window up by exact title among the visible toplevels, so one that exists but is hidden
// counts as absent. The steps poll with this and treat null as "not yet" or "already gone". If
// several match, the last in the list is returned.
GtkWindow* FindWindow(const char* title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(window);
    if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
  }
  // Frees the list cells alone; the windows still belong to GTK.
  g_list_free(windows);
  return found;
}

// Flattens the widget tree depth first, with a parent before its children, so FindButton can
// search it as a plain list.
void Collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* it = children; it; it = it->next) Collect(GTK_WIDGET(it->data), out);
    g_list_free(children);
  }
}

// Returns the first button whose label matches exactly, or null. Check boxes are found too, since
// GTK derives them from GtkButton. Visibility is not considered, which lets a test find a hidden
// box and then ask whether it is visible.
GtkWidget* FindButton(GtkWindow* window, const std::string& label) {
  std::vector<GtkWidget*> all;
  Collect(GTK_WIDGET(window), all);
  for (GtkWidget* w : all) {
    if (!GTK_IS_BUTTON(w)) continue;
    const char* l = gtk_button_get_label(GTK_BUTTON(w));
    if (l && label == l) return w;
  }
  return nullptr;
}

// Steps run one per timer tick until one returns true; each waits for its window to appear. A
// click that lands between two runs of a dialog is lost, so the last step of a test repeats its
// click until the dialog is gone.
struct Driver {
  std::vector<std::function<bool()>> steps;
  // Index of the step to try on the coming tick; it moves on only when that step returns true, so
  // a step returning false is run again 50 ms later.
  std::size_t next = 0;
  int ticks = 0;
  // Id of the pending timer, or 0 when there is none. The destructor relies on this to know
  // whether something is left to remove.
  guint source = 0;

  // Call this before RunLauncher: the dialog holds the calling thread until it is answered, and
  // the steps run from the timer meanwhile. The timer keeps a plain pointer to this object, so the
  // driver must stay where it is until the timer is gone.
  void Start() { source = g_timeout_add(50, &Driver::Tick, this); }
  // A timer left running would call Tick on a destroyed driver, for example when the dialog ended
  // before the last step returned true.
  ~Driver() {
    if (source) g_source_remove(source);
  }

  static gboolean Tick(gpointer data) {
    auto* d = static_cast<Driver*>(data);
    if (++d->ticks > 400) {  // 20 s: give up rather than hang; the test then fails on results
      GList* windows = gtk_window_list_toplevels();
      for (GList* it = windows; it; it = it->next) gtk_window_close(GTK_WINDOW(it->data));
      g_list_free(windows);
      d->source = 0;
      return G_SOURCE_REMOVE;
    }
    // GLib does not dispatch a timeout again while its callback is still running, so a step has to
    // return before the next can be tried. Checking the index again right after the step lets the
    // timer end on the tick that finished the last one.
    if (d->next < d->steps.size() && d->steps[d->next]()) ++d->next;
    if (d->next < d->steps.size()) return G_SOURCE_CONTINUE;
    // Cleared because returning G_SOURCE_REMOVE makes GLib drop the timer; removing the same id
    // again in the destructor would raise a GLib warning.
    d->source = 0;
    return G_SOURCE_REMOVE;
  }
};

// GTK would take the user's locale for the whole program, and numbers would then be printed and
// read with a decimal comma in German. Runs first: GTK is set up only once per process.
TEST(GtkDialogSetUp, KeepsTheProgramInTheCLocale) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // This locale object is just a probe for whether German is installed. Without it, the switch to
  // German could not happen and the test would pass without proving anything.
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (!german) GTEST_SKIP() << "no German locale installed";
  freelocale(german);
  // The environment is what a toolkit adopting the user's locale would read. It is set just around
  // the creation of the dialogs and unset before any check can leave the test.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  auto dialogs = platform::CreateGtkDialogSystem();
  unsetenv("LC_ALL");
  if (!dialogs) GTEST_SKIP() << "GTK cannot open the display";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  EXPECT_STREQ(text, "0.5");
  // A null locale argument asks for the current setting without changing it.
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

// GLib's and GTK's warnings reach the platform's reports, not the terminal; their debugging lines
// are dropped. The route is set up with the dialogs, display or none.
TEST(GtkDialogSetUp, GLibWarningsGoToTheReports) {
  std::vector<std::string> reports;
  platform::SetPlatformReportSink(
      [&](const platform::PlatformReport& report) { reports.push_back(report.description); });
  auto dialogs = platform::CreateGtkDialogSystem();
  // Drops whatever creating the dialogs reported, for instance about a display that cannot be
  // opened, so the count below covers just the two messages that follow.
  reports.clear();
  g_warning("a theme is missing");
  g_debug("not for the player");
  // The sink holds a reference to the local vector, so it is taken out before the assertion, which
  // may leave the function early.
  platform::SetPlatformReportSink(nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(": a theme is missing"), std::string::npos) << reports[0];
}

// Gives each test its own dialog system. A skip raised in SetUp keeps the test body from running,
// so the bodies use dialogs_ without checking it for null.
class GtkDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    dialogs_ = platform::CreateGtkDialogSystem();
    if (!dialogs_) GTEST_SKIP() << "GTK cannot open the display";
  }
  std::unique_ptr<platform::DialogSystem> dialogs_;
};

// Walks through one launcher session: open the options, clear bloom and confirm, follow the page
// link, then play windowed. The results are checked after RunLauncher returns, so a step that was
// never reached shows up as a flag still false or an empty list.
TEST_F(GtkDialogs, LauncherOptionsLinkAndPlayWindowed) {
  platform::HeadlessLinkOpener links;
  std::vector<std::pair<bool, bool>> saves;
  platform::LauncherRequest request;
  request.title = "Kelvane";
  request.pageAddress = "http://example.org/start";
  request.readOptions = [] { return platform::OptionsValues{true, true, false, false}; };
  request.confirmOptions = [&](bool bloom, bool blur) {
    saves.emplace_back(bloom, blur);
    return true;
  };
  request.links = &links;

  bool motionBlurGreyed = false;
  bool lensFlareHidden = false;
  Driver driver;
  driver.steps = {
      [&] {
        GtkWindow* launcher = FindWindow("Kelvane");
        if (!launcher) return false;
        gtk_button_clicked(GTK_BUTTON(FindButton(launcher, "Options")));
        return true;
      },
      [&] {
        GtkWindow* options = FindWindow("Options");
        if (!options) return false;
        // Bloom starts ticked, so this click clears it. Motion blur is then greyed but keeps its
        // tick, which is why the one expected save is the pair false, true.
        gtk_button_clicked(GTK_BUTTON(FindButton(options, "Bloom")));
        motionBlurGreyed = !gtk_widget_get_sensitive(FindButton(options, "Motion Blur"));
        lensFlareHidden = !gtk_widget_get_visible(FindButton(options, "Lens Flare"));
        gtk_button_clicked(GTK_BUTTON(FindButton(options, "OK")));
        return true;
      },
      [&] {
        GtkWindow* launcher = FindWindow("Kelvane");
        // Waits until the options window is gone as well, so the link is clicked on a launcher
        // that is back in charge.
        if (!launcher || FindWindow("Options")) return false;
        gtk_button_clicked(GTK_BUTTON(FindButton(launcher, "http://example.org/start")));
        return true;
      },
      [&] {
        GtkWindow* launcher = FindWindow("Kelvane");
        if (!launcher) return true;
        gtk_button_clicked(GTK_BUTTON(FindButton(launcher, "Play in windowed mode")));
        return false;
      },
  };
  driver.Start();

  EXPECT_EQ(dialogs_->RunLauncher(request), platform::kLauncherWindowed);
  EXPECT_TRUE(motionBlurGreyed);
  EXPECT_TRUE(lensFlareHidden);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0], std::make_pair(false, true));
  ASSERT_EQ(links.Opened().size(), 1u);
  EXPECT_EQ(links.Opened()[0], "http://example.org/start");
  EXPECT_EQ(FindWindow("Kelvane"), nullptr);
}

// Opens the options and cancels them, then closes the launcher by its window rather than by a
// button. Both ways out must leave the save counter at zero, and the launcher must answer with the
// exit value.
TEST_F(GtkDialogs, ClosingTheLauncherOrCancellingOptionsSavesNothingAndExits) {
  int saves = 0;
  platform::LauncherRequest request;
  request.title = "Kelvane";
  request.pageAddress = "http://";
  request.readOptions = [] { return platform::OptionsValues{}; };
  request.confirmOptions = [&](bool, bool) {
    ++saves;
    return true;
  };

  Driver driver;
  driver.steps = {
      [&] {
        GtkWindow* launcher = FindWindow("Kelvane");
        if (!launcher) return false;
        gtk_button_clicked(GTK_BUTTON(FindButton(launcher, "Options")));
        return true;
      },
      [&] {
        GtkWindow* options = FindWindow("Options");
        if (!options) return false;
        gtk_button_clicked(GTK_BUTTON(FindButton(options, "Cancel")));
        return true;
      },
      [&] {
        GtkWindow* launcher = FindWindow("Kelvane");
        if (!launcher) return true;
        // The close is held back while the options are still showing and is repeated on later
        // ticks until the launcher has disappeared.
        if (!FindWindow("Options")) gtk_window_close(launcher);
        return false;
      },
  };
  driver.Start();
  EXPECT_EQ(dialogs_->RunLauncher(request), platform::kLauncherExit);
  EXPECT_EQ(saves, 0);
}

// Return pressed on the window as the keyboard would, whether or not a window manager gave it the
// focus.
void PressReturn(GtkWindow* window) {
  GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
  // The event owns a reference to its window, which gdk_event_free gives back, so one has to be
  // taken here.
  press->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  press->key.send_event = TRUE;
  press->key.time = GDK_CURRENT_TIME;
  press->key.keyval = GDK_KEY_Return;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // A real key press carries the code of the physical key besides the symbol. The first key that
  // yields Return in the current keymap is used; if there is none, the code stays 0 and the symbol
  // alone identifies the key.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        GDK_KEY_Return, &keys, &count) &&
      count > 0)
    press->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  // GTK expects input events to name their device and warns about those that do not.
  gdk_event_set_device(press, gdk_seat_get_keyboard(seat));
  gtk_widget_event(GTK_WIDGET(window), press);
  gdk_event_free(press);
}

// A player who opens the launcher and presses Return plays in a window; the page's link follows
// only a click.
TEST_F(GtkDialogs, ReturnPlaysWindowedAndNeverFollowsTheLink) {
  platform::HeadlessLinkOpener links;
  platform::LauncherRequest request;
  request.title = "Kelvane";
  request.pageAddress = "http://example.org/start";
  request.readOptions = [] { return platform::OptionsValues{}; };
  request.confirmOptions = [](bool, bool) { return true; };
  request.links = &links;

  std::string focused;
  // Starts at the failing value, so the test cannot pass if the first step never gets to read the
  // real one.
  bool linkTakesFocus = true;
  Driver driver;
  driver.steps = {
      [&] {
        GtkWindow* launcher = FindWindow("Kelvane");
        if (!launcher) return false;
        // The focus is read in a step of its own, before Return is pressed, so it is the
        // launcher's initial focus that gets recorded.
        GtkWidget* focus = gtk_window_get_focus(launcher);
        if (focus && GTK_IS_BUTTON(focus) && gtk_button_get_label(GTK_BUTTON(focus)))
          focused = gtk_button_get_label(GTK_BUTTON(focus));
        linkTakesFocus =
            gtk_widget_get_can_focus(FindButton(launcher, "http://example.org/start")) != FALSE;
        return true;
      },
      [&] {
        GtkWindow* launcher = FindWindow("Kelvane");
        if (!launcher) return true;
        PressReturn(launcher);
        return false;
      },
  };
  driver.Start();

  EXPECT_EQ(dialogs_->RunLauncher(request), platform::kLauncherWindowed);
  EXPECT_EQ(focused, "Play in windowed mode");
  EXPECT_FALSE(linkTakesFocus);
  EXPECT_TRUE(links.Opened().empty());
}

}  // namespace

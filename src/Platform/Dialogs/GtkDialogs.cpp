// The launcher and options dialogs drawn with GTK 3. Each dialog runs its own modal loop and is
// gone from the screen before the call returns, so the game window opens on a clear desktop.

#include <gtk/gtk.h>

#include <string>

#include "Platform/Dialogs/Dialogs.h"
#include "Platform/Link/Link.h"
#include "Platform/PlatformLog.h"
#include "Platform/Window/Window.h"

namespace platform {
namespace {

// Dialog units of the original layout at the usual 8-point font: 1.5 pixels across, 1.625 down.
constexpr int DluX(int units) { return units * 3 / 2; }
constexpr int DluY(int units) { return units * 13 / 8; }

// GLib and GTK print their warnings (a theme, the accessibility bus) on standard error; they go to
// the platform's reports instead.
GLogWriterOutput ReportGLibMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                                   gpointer) {
  std::string domain = "GLib", message;
  for (gsize i = 0; i < count; ++i) {
    if (fields[i].length >= 0 && !fields[i].value) continue;
    const char* value = static_cast<const char*>(fields[i].value);
    std::string text = fields[i].length < 0
                           ? std::string(value)
                           : std::string(value, static_cast<std::size_t>(fields[i].length));
    if (std::string(fields[i].key) == "MESSAGE") message = text;
    if (std::string(fields[i].key) == "GLIB_DOMAIN") domain = text;
  }
  // Debugging and information lines are GLib's own business.
  if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return G_LOG_WRITER_HANDLED;
  const bool error = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0;
  ReportPlatformFailure("Platform\\Dialogs", 0, error ? "E_FAIL" : "S_FALSE",
                        domain + ": " + message);
  return G_LOG_WRITER_HANDLED;
}

void DrainEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

struct OptionsWidgets {
  OptionsDialogModel* model = nullptr;
  GtkWidget* motionBlur = nullptr;
};

void OnBloomToggled(GtkToggleButton* box, gpointer data) {
  auto* widgets = static_cast<OptionsWidgets*>(data);
  widgets->model->SetBloom(gtk_toggle_button_get_active(box));
  gtk_widget_set_sensitive(widgets->motionBlur, widgets->model->MotionBlurEnabled());
}

void OnMotionBlurToggled(GtkToggleButton* box, gpointer data) {
  static_cast<OptionsWidgets*>(data)->model->SetMotionBlur(gtk_toggle_button_get_active(box));
}

GtkWidget* CheckBox(const char* label, bool checked) {
  GtkWidget* box = gtk_check_button_new_with_label(label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), checked);
  return box;
}

void RunOptions(GtkWindow* parent, const LauncherRequest& request) {
  OptionsValues values = request.readOptions ? request.readOptions() : OptionsValues{};
  OptionsDialogModel model(values, request.confirmOptions);

  GtkWidget* dialog =
      gtk_dialog_new_with_buttons("Options", parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL),
                                  "OK", kOptionsOk, "Cancel", kOptionsCancel, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kOptionsOk);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_widget_set_size_request(dialog, DluX(186), -1);

  GtkWidget* frame = gtk_frame_new("Video");
  GtkWidget* grid = gtk_grid_new();
  gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), DluX(14));
  OptionsWidgets widgets;
  widgets.model = &model;
  widgets.motionBlur = CheckBox("Motion Blur", model.MotionBlurChecked());
  GtkWidget* bloom = CheckBox("Bloom", model.BloomChecked());
  GtkWidget* lensFlare = CheckBox("Lens Flare", model.LensFlareChecked());
  GtkWidget* smoke = CheckBox("Smoke", model.SmokeChecked());
  gtk_widget_set_sensitive(widgets.motionBlur, model.MotionBlurEnabled());
  gtk_grid_attach(GTK_GRID(grid), widgets.motionBlur, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), bloom, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), lensFlare, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), smoke, 1, 1, 1, 1);
  gtk_container_add(GTK_CONTAINER(frame), grid);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  gtk_box_pack_start(GTK_BOX(content), frame, TRUE, TRUE, 0);
  g_signal_connect(bloom, "toggled", G_CALLBACK(OnBloomToggled), &widgets);
  g_signal_connect(widgets.motionBlur, "toggled", G_CALLBACK(OnMotionBlurToggled), &widgets);

  gtk_widget_show_all(dialog);
  // Shown states of settings the game no longer offers; they can be neither seen nor changed.
  gtk_widget_set_sensitive(lensFlare, FALSE);
  gtk_widget_set_sensitive(smoke, FALSE);
  gtk_widget_hide(lensFlare);
  gtk_widget_hide(smoke);

  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  if (response == kOptionsOk) model.Ok();
  gtk_widget_destroy(dialog);
  if (model.SaveFailed()) {
    GtkWidget* told = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "The options could not be saved to config.cfg.");
    gtk_dialog_run(GTK_DIALOG(told));
    gtk_widget_destroy(told);
  }
  DrainEvents();
}

gboolean OnActivateLink(GtkLinkButton*, gpointer data) {
  auto* request = static_cast<const LauncherRequest*>(data);
  if (request->links) request->links->Open(request->pageAddress);
  return TRUE;  // the opener, not GTK, shows the page
}

class GtkDialogSystem : public DialogSystem {
 public:
  std::optional<int> RunLauncher(const LauncherRequest& request) override {
    std::string title = Cp1251ToUtf8(request.title);
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_widget_set_size_request(dialog, DluX(443), DluY(331));

    // The page area: the launcher's page as a link that opens in the user's browser.
    GtkWidget* page = gtk_event_box_new();
    GdkRGBA black{0.0, 0.0, 0.0, 1.0};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_override_background_color(page, GTK_STATE_FLAG_NORMAL, &black);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_set_size_request(page, DluX(429), DluY(298));
    std::string address = Cp1251ToUtf8(request.pageAddress);
    GtkWidget* link = gtk_link_button_new(address.c_str());
    gtk_widget_set_halign(link, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(link, GTK_ALIGN_CENTER);
    g_signal_connect(link, "activate-link", G_CALLBACK(OnActivateLink),
                     const_cast<LauncherRequest*>(&request));
    // Only a click follows the link: as the first widget it would otherwise take the focus, and
    // Return would open the browser instead of starting the game.
    gtk_widget_set_can_focus(link, FALSE);
    gtk_container_add(GTK_CONTAINER(page), link);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), DluX(7));
    gtk_box_pack_start(GTK_BOX(content), page, TRUE, TRUE, 0);

    gtk_dialog_add_button(GTK_DIALOG(dialog), "Play in fullscreen mode", kLauncherFullScreen);
    GtkWidget* windowed =
        gtk_dialog_add_button(GTK_DIALOG(dialog), "Play in windowed mode", kLauncherWindowed);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Options", kLauncherOptions);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Exit", kLauncherExit);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kLauncherWindowed);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(windowed);

    int result = kLauncherExit;
    for (;;) {
      gint response = gtk_dialog_run(GTK_DIALOG(dialog));
      if (response == kLauncherOptions) {
        RunOptions(GTK_WINDOW(dialog), request);
        gtk_widget_grab_focus(windowed);
        continue;
      }
      if (response == kLauncherFullScreen || response == kLauncherWindowed) result = response;
      break;  // Exit, the close box and anything else leave
    }
    gtk_widget_destroy(dialog);
    DrainEvents();
    return result;
  }
};

}  // namespace

std::unique_ptr<DialogSystem> CreateGtkDialogSystem() {
  // The program reads and writes numbers (settings, scripts) in the "C" locale; GTK would
  // otherwise switch the whole process to the user's locale.
  static bool localeKept = false;
  if (!localeKept) {
    gtk_disable_setlocale();
    // Set once for the process, before GTK says anything.
    g_log_set_writer_func(ReportGLibMessage, nullptr, nullptr);
  }
  localeKept = true;
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkDialogSystem>();
}

}  // namespace platform

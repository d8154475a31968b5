// The remote-control page: the phone remote and the internet relay, the address phones open (QR code,
// text, copy button), the relay state and phone count, a new access key, the QR overlay and the party
// rules. Keys and tokens are never drawn: the relay link's fragment stays off the screen.
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteRelay.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace velm::settingswindow {
namespace {

// These are the values stored in `remote_wish_limit`, in the order of the combo rows; 0 stands for
// no limit.
constexpr std::array<int, 6> kLimits{0, 1, 2, 3, 5, 10};

// The host of a URL: after "scheme://", before any port, path, query or fragment.
std::string hostOf(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const std::size_t end = url.find_first_of(":/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string relayHost(const UiContext& context) {
    // Without a relay object, or with an empty address in its config, the default address supplies
    // the name, so the page can name a host before any connection exists.
    return hostOf(context.relay != nullptr && !context.relay->config.url.empty() ? context.relay->config.url
                                                                                 : RemoteRelay::defaultUrl());
}

void coloredText(const ImVec4& color, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // The text goes through "%s" because links and error messages may contain percent signs, which
    // must not be read as format codes.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// The relay must not be null here; `linkBlock` checks that before the call. Any status other than
// connected or error is shown as still connecting.
void relayStatus(const UiContext& context, const std::string& host) {
    const int status = context.relay->currentStatus();
    if (status == RemoteRelay::kConnected) {
        coloredText(ui::color::kOk, i18n::tr("Verbunden mit ") + host);
    } else if (status == RemoteRelay::kError) {
        coloredText(ui::color::kWarn,
                    i18n::tr("Keine Verbindung zu ") + host + ": " + i18n::trText(context.relay->currentError()));
    } else {
        coloredText(ui::color::kTextDim, i18n::tr("Verbinde mit ") + host + " …");
    }
}

void linkBlock(UiContext& context, Settings& settings, QrCode& qr, const std::string& link, bool relay,
               float s) {
    // The QR code and the copy button carry the whole link. Only the text beside them is shortened
    // by `shownLink`.
    qr.update(link);
    const float side = remoteQrSide(ImGui::GetContentRegionAvail().x, s);
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    qr.draw(ImGui::GetWindowDrawList(), corner, side, ImGui::GetStyle().Alpha, s);
    // Drawing into the draw list takes up no layout space, so this reserves the square and lets
    // the text group stand next to it.
    ImGui::Dummy(ImVec2(side, side));
    ImGui::SameLine(0, 16.0f * s);
    ImGui::BeginGroup();
    ImGui::TextUnformatted(i18n::tr("Mit der Handy-Kamera scannen oder im Browser öffnen:"));
    coloredText(ui::color::kAccent, shownLink(link, relay));
    if (ImGui::Button(i18n::tr("Adresse kopieren"))) ImGui::SetClipboardText(link.c_str());
    if (context.relay != nullptr && relay) relayStatus(context, relayHost(context));
    const int phones = context.remote != nullptr ? context.remote->activeClients() : 0;
    char line[96];
    std::snprintf(line, sizeof line, i18n::tr("Verbunden: %d"), phones);
    coloredText(phones > 0 ? ui::color::kOk : ui::color::kTextDim, line);
    if (ImGui::Button(i18n::tr("Neuen Schlüssel erzeugen"))) {
        // The relay's room, tokens and key are emptied together with the new token, so nothing
        // belonging to the old link stays in the settings. `link` was worked out before this
        // block, so the old address is still on screen for the rest of this frame.
        settings.remote_token = RemoteControl::newToken();
        settings.remote_room.clear();
        settings.remote_app_token.clear();
        settings.remote_phone_token.clear();
        settings.remote_key.clear();
    }
    ui::hint(i18n::tr("Ein neuer Schlüssel sperrt alle bisherigen Handys aus."));
    ImGui::EndGroup();
}


void qrSection(Settings& settings, float column, float s) {
    ui::sectionHeading(i18n::tr("QR-Code im Bild"));
    ImGui::Checkbox(i18n::tr("QR-Code dauerhaft über der Visualisierung zeigen"), &settings.remote_qr_overlay);
    ui::checkboxHint(i18n::tr("Bleibt auch stehen, wenn die Bedienelemente ausgeblendet sind – so können Gäste jederzeit scannen."));
    // The options below are hidden rather than greyed out, and their stored values stay as they
    // are.
    if (!settings.remote_qr_overlay) return;
    // The index is the stored corner, 0 to 3. It is not the clock's numbering, which has six
    // places: 2 is bottom left here but top right there.
    const std::array<const char*, 4> corners{i18n::tr("Oben links"), i18n::tr("Oben rechts"), i18n::tr("Unten links"),
                                             i18n::tr("Unten rechts")};
    ui::labelledRow(i18n::tr("Ecke"), column);
    ImGui::SetNextItemWidth(180.0f * s);
    ImGui::Combo("##qrcorner", &settings.remote_qr_corner, corners.data(), static_cast<int>(corners.size()));
    const std::array<const char*, 3> sizes{i18n::tr("Klein"), i18n::tr("Mittel"), i18n::tr("Groß")};
    ui::labelledRow(i18n::tr("Größe"), column);
    ImGui::SetNextItemWidth(180.0f * s);
    ImGui::Combo("##qrsize", &settings.remote_qr_size, sizes.data(), static_cast<int>(sizes.size()));
    ImGui::Checkbox(i18n::tr("Im Partymodus: mit „Als Nächstes“ und den Namen der Gäste"), &settings.remote_party_card);
    ui::checkboxHint(i18n::tr("Eine Karte zeigt die nächsten drei Titel und wer sie gewünscht hat, darunter den QR-Code. Neue Wünsche erscheinen kurz oben in der Mitte."));
}

void wishLimitRow(Settings& settings, float column, float s) {
    ui::labelledRow(i18n::tr("Wünsche je Gast"), column);
    ImGui::SetNextItemWidth(180.0f * s);
    // With a stored limit of 7 this is -1, so no row is marked, the preview reads "7", and the
    // value stays until a row is picked.
    const int current = wishLimitIndex(settings.remote_wish_limit);
    // A stored limit outside the list is what the server enforces, so the preview names it.
    if (ImGui::BeginCombo("##wishlimit", wishLimitLabel(settings.remote_wish_limit).c_str())) {
        for (std::size_t i = 0; i < kLimits.size(); ++i) {
            if (ImGui::Selectable(wishLimitLabel(kLimits[i]).c_str(), static_cast<int>(i) == current)) {
                settings.remote_wish_limit = kLimits[i];
            }
        }
        ImGui::EndCombo();
    }
    ui::hint(i18n::tr("So viele Wünsche darf ein Handy zugleich offen haben – sobald einer läuft, ist wieder Platz. Beim ersten Wunsch fragt das Handy nach einem Namen; er steht dann neben dem Titel."));
}

void partySection(Settings& settings, const UiContext& context, float column, float s) {
    ui::sectionHeading(i18n::tr("Partymodus"));
    ImGui::Checkbox(i18n::tr("Partymodus: Gäste dürfen Musik wünschen"), &settings.remote_party);
    ui::checkboxHint(i18n::tr("Wer den QR-Code scannt, kann in deiner Bibliothek suchen und Titel in die Warteschlange stellen."));
    // Hides the guest rules without resetting them, so they return as they were when the party
    // mode is switched on again.
    if (!settings.remote_party) return;
    ImGui::Checkbox(i18n::tr("Gäste dürfen Titel überspringen"), &settings.remote_guest_skip);
    ui::checkboxHint(i18n::tr("Aus: Weiter, Zurück und Spulen gehen nur noch am PC – Wünsche landen trotzdem in der Warteschlange. Gilt für alle Handys."));
    ImGui::Checkbox(i18n::tr("Gäste dürfen die Lautstärke ändern"), &settings.remote_guest_volume);
    ImGui::Checkbox(i18n::tr("Gäste dürfen die Visualisierung wechseln"), &settings.remote_guest_mode);
    ui::checkboxHint(i18n::tr("Aus: Der Regler fehlt auf den Handys, ändern lässt es sich nur am PC."));
    wishLimitRow(settings, column, s);
    ImGui::Checkbox(i18n::tr("Nur Lieder mit Karaoke-Text wünschbar"), &settings.remote_karaoke_only);
    ui::checkboxHint(i18n::tr("Die Suche auf dem Handy findet nur Titel mit mitlaufendem Songtext – für den Karaoke-Abend. Im Karaoke-Modus gilt das ohnehin."));
    // Left out while karaoke mode is on, since then the mode and not this rule calls for the
    // check; the overlays page shows the progress in that case.
    if (settings.remote_karaoke_only && !settings.karaoke && context.media != nullptr) {
        drawKaraokeProgress(*context.media);
    }
}

}  // namespace

std::string shownLink(const std::string& link, bool relay) {
    if (!relay) return link;
    const std::size_t hash = link.find('#');
    // Cuts at the first "#": "base#abc" becomes "base#…". A relay link without a fragment is
    // returned unchanged.
    return hash == std::string::npos ? link : link.substr(0, hash) + "#…";
}

float remoteQrSide(float rowWidth, float scale) {
    // At scale 1 a row of 400 pixels gives 180, while a row of 600 would give 270 and is held at
    // 200.
    return std::floor(std::min(0.45f * rowWidth, 200.0f * scale));
}

int wishLimitIndex(int limit) {
    const auto it = std::find(kLimits.begin(), kLimits.end(), limit);
    // 5 is found at index 4. The -1 for an unlisted limit equals no row number, so callers can
    // compare it without a special case.
    return it == kLimits.end() ? -1 : static_cast<int>(it - kLimits.begin());
}

std::string wishLimitLabel(int limit) {
    return limit == 0 ? i18n::tr("Beliebig viele") : std::to_string(limit);
}

// A server that is not running is reported first, because then there can be no local link either
// and the network hint would mislead. The text is returned untranslated and goes through `tr` in
// `pageRemote`.
const char* serverHintText(bool running, bool haveLink) {
    if (!running) return "Der Webserver ließ sich nicht starten (Port belegt?).";
    if (!haveLink) return "Kein lokales Netz gefunden – ist der PC mit dem WLAN oder LAN verbunden?";
    return "Handy und PC müssen im selben Netz sein. Blockiert eine Firewall (etwa ufw) den Port, gib ihn fürs lokale Netz frei.";
}

QrCode& remotePageQr() {
    // Built on the first call; later calls return the same object, so the encoded code is kept
    // from frame to frame.
    static QrCode qr;  // lives as long as the program, like the interface
    return qr;
}

void pageRemote(SettingsView& view, UiContext& context, QrCode& qr) {
    if (context.settings == nullptr) return;
    Settings& settings = *context.settings;
    const float s = view.scale;
    ui::sectionHeading(i18n::tr("Fernbedienung übers Handy"));
    ImGui::Checkbox(i18n::tr("Fernbedienung einschalten"), &settings.remote_enabled);
    ui::checkboxHint(i18n::tr("Ein kleiner Webserver im eigenen WLAN: Handy-Kamera auf den QR-Code richten – schon steuert das Handy Musik, Lautstärke und Visualisierung. Ohne App, ohne Konto, nichts verlässt dein Netz."));
    // While the remote is off the page ends here, after the checkbox that switches it on.
    if (!settings.remote_enabled) return;

    const std::string host = relayHost(context);
    const std::string relayLabel = i18n::tr("Auch übers Internet erreichbar (über ") + host + ")";
    // The checkbox has no visible label of its own, so its ID comes from this scope and
    // "##internet" and does not change with the host or the language.
    ImGui::PushID("##relay");
    ImGui::Checkbox("##internet", &settings.remote_internet);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::TextUnformatted(relayLabel.c_str());  // the host comes from outside: plain text, not a label
    ImGui::PopID();
    ui::checkboxHint((i18n::tr("Das Handy braucht kein WLAN – auch Gäste im Mobilfunknetz können steuern und wünschen. Alles ist Ende-zu-Ende verschlüsselt: ") +
                      host + i18n::tr(" leitet nur weiter und kann nichts lesen."))
                         .c_str());

    // A relay link takes precedence over the local address and also decides whether the shown text
    // is shortened and the relay status appears.
    const bool relay = !context.relayLink.empty();
    std::string link = context.relayLink;
    if (!relay && context.remote != nullptr && context.remote->server.running.load()) {
        const auto urls = context.remote->urls();
        // Only the first local address is offered. If the server runs but has none, `link` stays
        // empty, the link block is skipped and the hint below speaks of the missing network.
        if (!urls.empty()) link = urls.front();
    }
    if (!link.empty()) linkBlock(context, settings, qr, link, relay, s);
    // The same-network advice applies only to a local address, so it is left out once a relay link
    // exists.
    if (context.remote != nullptr && !relay) {
        ui::hint(i18n::tr(serverHintText(context.remote->server.running.load(), !link.empty())));
    }

    const float column = kLabelColumn * s;
    // The overlay and party settings do not depend on a link, so they can be changed even while no
    // address is available.
    qrSection(settings, column, s);
    partySection(settings, context, column, s);
}

}  // namespace velm::settingswindow

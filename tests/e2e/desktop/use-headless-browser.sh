# Sourced: makes the headless browser (headless-browser.sh) the user's default web browser the
# standard way: a desktop entry chosen for http and https in the user's mimeapps.list (which
# xdg-open reads), and $BROWSER. Needs XDG_DATA_HOME and XDG_CONFIG_HOME set to private folders.
headless_browser=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/headless-browser.sh
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat > "$XDG_DATA_HOME/applications/zilo-e2e-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Headless browser for the end-to-end test
Exec=$headless_browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=zilo-e2e-browser.desktop
x-scheme-handler/https=zilo-e2e-browser.desktop
LIST
export BROWSER=$headless_browser

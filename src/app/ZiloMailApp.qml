import QtQuick
import QtQuick.Templates as T
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Design
import ZiloMail.State
import ZiloMail

// The root view: the router's pages in the theme chosen by the settings' theme mode (blended over
// 200 ms), with the platform's text scale kept between 0.9 and 1.3, and the application-wide
// notice area at the bottom of the window.
Rectangle {
    id: root
    objectName: "ziloMailApp"
    readonly property string title: "ZILO Mail"
    readonly property var router: Providers.router

    implicitWidth: 1280
    implicitHeight: 720
    color: Theme.zilo.background

    Binding {
        target: Theme
        property: "mode"
        value: Providers.settings.settings.themeMode
    }
    // Every page reads its text sizes through the theme, so the clamp holds for all of them.
    Binding {
        target: Theme
        property: "textScale"
        value: Providers.textScale.factor
    }

    Item {
        id: pages
        anchors.fill: parent

        Repeater {
            id: stack
            model: root.router.pageModel

            delegate: Item {
                id: page
                required property int index
                required property string route
                required property string location
                required property var parameters
                required property var extra
                required property string text

                objectName: "page_" + route
                // The page's view, once loaded.
                readonly property Item view: pageLoader.item
                width: pages.width
                height: pages.height
                // The top page; a child route also keeps its parent (the mail shell under the
                // settings) on screen.
                readonly property bool isTop: index === stack.count - 1
                visible: isTop || (index === stack.count - 2 && root.router.route === "mailSettings")

                // A page's view is loaded (and its QML types with it) only when its route is
                // shown, so that start-up loads the splash alone. A page keeps its route and
                // values for as long as it exists, so they are given once, as it is made.
                Loader {
                    id: pageLoader
                    anchors.fill: parent
                    Component.onCompleted: {
                        const views = {
                            splash: "router/Splash.qml", signIn: "Auth/SignInScreen.qml",
                            authCallback: "Auth/AuthCallbackScreen.qml",
                            mail: "Mail/MailShell.qml",
                            mailSettings: "Settings/SettingsScreen.qml",
                            compose: "Compose/ComposeScreen.qml"
                        }
                        const values = {
                            authCallback: { parameters: page.parameters },
                            compose: { draft: page.extra }
                        }
                        const view = views[page.route]
                        if (view) setSource(Qt.resolvedUrl(view), values[page.route] || {})
                        else setSource(Qt.resolvedUrl("router/NotFoundPage.qml"), { text: page.text })
                    }
                }
            }
        }
    }

    // One rule for the keyboard focus: when the item that held it goes away (hidden, destroyed,
    // or the menu or dialog it was in closed under it) and the focus is left where no key is
    // taken (the bare window, a hidden item, a container), the top page takes it back: its view's
    // restoreFocus() where it has one, else the view itself. Without it, closing the open message
    // from the reader's menu left the keyboard dead until the next click. Focus that moved to a
    // control meanwhile, or into a popup that is open, stays where it is.
    property Item focusHolder: null     // cleared by the engine when the item is destroyed
    property bool focusHeld: false
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const now = root.Window.activeFocusItem
            // A popup that closes hands the focus to the bare window before it hides its items.
            const lost = root.focusHeld && (root.focusHolder === null || !root.focusHolder.visible
                                            || now === null || now === root.Window.contentItem)
            root.focusHolder = now
            root.focusHeld = now !== null
            if (lost) Qt.callLater(root.reclaimFocus)
        }
    }
    function reclaimFocus() {
        const now = root.Window.activeFocusItem
        if (now && now.visible && now.activeFocusOnTab) return
        // A menu or dialog that is open and holds the focus keeps it (a tooltip holds none).
        const overlay = T.Overlay.overlay
        for (let i = 0; overlay && i < overlay.children.length; ++i) {
            if (overlay.children[i].visible && overlay.children[i].activeFocus) return
        }
        const page = stack.itemAt(stack.count - 1)
        const view = page ? page.view : null
        if (!view) return
        if (typeof view.restoreFocus === "function") view.restoreFocus()
        else view.forceActiveFocus()
    }

    // The question asked before signing out (from the account menu or the settings page), made
    // when it is asked and gone once answered or dismissed; only "Sign out" signs out. It belongs
    // to the root view, so a menu closing under it does not take it along. Its component is
    // loaded on first use: start-up does not pay for the dialog's types.
    Connections {
        target: Providers.auth
        function onSignOutQuestionRequested() {
            const component = Qt.createComponent(Qt.resolvedUrl("SignOutDialog.qml"))
            const dialog = component.createObject(root, { parent: root })
            if (!dialog) {
                console.warn("the sign-out question cannot be shown:", component.errorString())
                return
            }
            dialog.finished.connect((answer) => {
                if (answer === true) Providers.auth.startSignOut()
                dialog.destroy()
            })
            dialog.open()
        }
    }

    NoticeArea {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}

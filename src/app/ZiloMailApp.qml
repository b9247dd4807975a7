import QtQuick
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
        value: Providers.textScale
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
                    anchors.fill: parent
                    Component.onCompleted: {
                        const views = {
                            splash: "router/Splash.qml", signIn: "../features/auth/SignInScreen.qml",
                            authCallback: "../features/auth/AuthCallbackScreen.qml",
                            mail: "../features/mail/MailShell.qml",
                            mailSettings: "../features/settings/SettingsScreen.qml",
                            compose: "../features/compose/ComposeScreen.qml"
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

    NoticeArea {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}

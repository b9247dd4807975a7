import ZiloMail.Design

// The text button of the design system (see ZiloButton).
ZiloButton {
    kind: "text"
}

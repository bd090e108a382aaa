// The main window's form: every widget at its fixed place, with its object name and text.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

// Builds the fixed-size form of a Qt dialog: two group boxes, a device list, and the labels and
// buttons around and inside them. setupUi creates the widgets, then has retranslateUi give them
// their texts, and last lets Qt connect the dialog's slots by object name. The pointers are null
// until setupUi has run, so nothing may read them earlier. Each widget has a parent, so Qt's
// object tree deletes them with the dialog and this class only borrows them.
class Ui_uvcMainWindow {
public:
    // These pointers own nothing. Destroying this object leaves the widgets alive, and they go
    // when the dialog deletes its children, so they must not be deleted by hand or put in smart
    // pointers.
    QGroupBox* videoGroupBox = nullptr;
    QLabel* videoSourceLabel = nullptr;
    QComboBox* videoSrcComboBox = nullptr;
    QLabel* videoSourceLabel_2 = nullptr;
    QComboBox* audioSrcComboBox = nullptr;
    QWidget* layoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* devNameLabel = nullptr;
    QLabel* signalLockLabel = nullptr;
    QLabel* resolutionLabel = nullptr;
    QLabel* fpsLabel = nullptr;
    QGroupBox* usbTransferModeGroupBox = nullptr;
    QRadioButton* bulkRadioButton = nullptr;
    QRadioButton* isochronousRadioButton = nullptr;
    QComboBox* deviceListComboBox = nullptr;
    QLabel* label = nullptr;
    QLabel* seriesNoLabel = nullptr;
    QLabel* frameMsgLabel = nullptr;

    void setupUi(QDialog* dialog)
    {
        // A name the caller has already given the dialog is kept.
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QString::fromUtf8("uvcMainWindow"));
        dialog->resize(630, 216);

        videoGroupBox = new QGroupBox(dialog);
        // Object names are part of the wiring: connectSlotsByName looks for slots called
        // on_<object name>_<signal>, so renaming a widget here without renaming its slot drops the
        // connection.
        videoGroupBox->setObjectName(QString::fromUtf8("videoGroupBox"));
        videoGroupBox->setGeometry(QRect(10, 50, 451, 141));
        videoSourceLabel = new QLabel(videoGroupBox);
        videoSourceLabel->setObjectName(QString::fromUtf8("videoSourceLabel"));
        videoSourceLabel->setGeometry(QRect(30, 30, 91, 16));
        videoSrcComboBox = new QComboBox(videoGroupBox);
        videoSrcComboBox->setObjectName(QString::fromUtf8("videoSrcComboBox"));
        videoSrcComboBox->setGeometry(QRect(30, 50, 161, 22));
        videoSourceLabel_2 = new QLabel(videoGroupBox);
        videoSourceLabel_2->setObjectName(QString::fromUtf8("videoSourceLabel_2"));
        videoSourceLabel_2->setGeometry(QRect(30, 80, 91, 16));
        audioSrcComboBox = new QComboBox(videoGroupBox);
        audioSrcComboBox->setObjectName(QString::fromUtf8("audioSrcComboBox"));
        audioSrcComboBox->setGeometry(QRect(30, 100, 161, 22));
        // This plain widget carries the layout for the four status labels. It measures 241 by 101,
        // and formTexts in the window's code works out the room for each label from this size.
        layoutWidget = new QWidget(videoGroupBox);
        layoutWidget->setObjectName(QString::fromUtf8("layoutWidget"));
        layoutWidget->setGeometry(QRect(200, 30, 241, 101));
        verticalLayout = new QVBoxLayout(layoutWidget);
        // The spacing counts in the row height: four labels with three gaps of 6 in a height of
        // 101 leave (101 - 18) / 4, or 20 whole pixels each. The zero margins set below let a
        // label use the full width.
        verticalLayout->setSpacing(6);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        devNameLabel = new QLabel(layoutWidget);
        devNameLabel->setObjectName(QString::fromUtf8("devNameLabel"));
        verticalLayout->addWidget(devNameLabel);
        signalLockLabel = new QLabel(layoutWidget);
        signalLockLabel->setObjectName(QString::fromUtf8("signalLockLabel"));
        verticalLayout->addWidget(signalLockLabel);
        resolutionLabel = new QLabel(layoutWidget);
        resolutionLabel->setObjectName(QString::fromUtf8("resolutionLabel"));
        verticalLayout->addWidget(resolutionLabel);
        fpsLabel = new QLabel(layoutWidget);
        fpsLabel->setObjectName(QString::fromUtf8("fpsLabel"));
        verticalLayout->addWidget(fpsLabel);

        usbTransferModeGroupBox = new QGroupBox(dialog);
        usbTransferModeGroupBox->setObjectName(QString::fromUtf8("usbTransferModeGroupBox"));
        usbTransferModeGroupBox->setGeometry(QRect(470, 50, 151, 141));
        // Both radio buttons have the same parent, which makes them exclusive in Qt: checking one
        // unchecks the other, so code that shows a mode needs to check just one of them.
        bulkRadioButton = new QRadioButton(usbTransferModeGroupBox);
        bulkRadioButton->setObjectName(QString::fromUtf8("bulkRadioButton"));
        bulkRadioButton->setGeometry(QRect(20, 40, 83, 18));
        isochronousRadioButton = new QRadioButton(usbTransferModeGroupBox);
        isochronousRadioButton->setObjectName(QString::fromUtf8("isochronousRadioButton"));
        isochronousRadioButton->setGeometry(QRect(20, 100, 111, 18));

        // The positions of this list and the labels below count from the dialog's corner, while
        // those of widgets inside a group box count from that box.
        deviceListComboBox = new QComboBox(dialog);
        deviceListComboBox->setObjectName(QString::fromUtf8("deviceListComboBox"));
        deviceListComboBox->setGeometry(QRect(10, 20, 581, 22));
        label = new QLabel(dialog);
        label->setObjectName(QString::fromUtf8("label"));
        label->setGeometry(QRect(10, 0, 131, 16));
        seriesNoLabel = new QLabel(dialog);
        seriesNoLabel->setObjectName(QString::fromUtf8("seriesNoLabel"));
        seriesNoLabel->setGeometry(QRect(220, 0, 371, 16));
        frameMsgLabel = new QLabel(dialog);
        frameMsgLabel->setObjectName(QString::fromUtf8("frameMsgLabel"));
        // The statistics line takes the window's width (less its margins) and a line's height.
        frameMsgLabel->setGeometry(QRect(10, 190, 610, 20));

        // The texts can be set only now, because retranslateUi uses the widget pointers without
        // testing them.
        retranslateUi(dialog);
        // This must come after the widgets have their names. It already connects the list slots,
        // which is why the window disconnects them before it refills a list.
        QMetaObject::connectSlotsByName(dialog);
    }

    // Another call after start-up would put the initial texts back over whatever status the labels
    // show at that moment.
    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("uvcMainWindow", "Vexmoor", nullptr));
        videoGroupBox->setTitle(QCoreApplication::translate("uvcMainWindow", "Video/Audio Input Message", nullptr));
        videoSourceLabel->setText(QCoreApplication::translate("uvcMainWindow", "Video Source", nullptr));
        videoSourceLabel_2->setText(QCoreApplication::translate("uvcMainWindow", "Audio Source", nullptr));
        devNameLabel->setText(QCoreApplication::translate("uvcMainWindow", "Device Name", nullptr));
        signalLockLabel->setText(QCoreApplication::translate("uvcMainWindow", "Signal Lock", nullptr));
        resolutionLabel->setText(QCoreApplication::translate("uvcMainWindow", "Resolution :", nullptr));
        fpsLabel->setText(QCoreApplication::translate("uvcMainWindow", "Frame Rate :", nullptr));
        usbTransferModeGroupBox->setTitle(QCoreApplication::translate("uvcMainWindow", "Usb Transfer Mode", nullptr));
        bulkRadioButton->setText(QCoreApplication::translate("uvcMainWindow", "Bulk", nullptr));
        isochronousRadioButton->setText(QCoreApplication::translate("uvcMainWindow", "Isochronous", nullptr));
        label->setText(QCoreApplication::translate("uvcMainWindow", "Device List", nullptr));
        // This text and the next are placeholders. The window clears the serial label during
        // start-up and fills or hides the statistics label on a timer tick.
        seriesNoLabel->setText(QCoreApplication::translate("uvcMainWindow", "TextLabel", nullptr));
        frameMsgLabel->setText(QCoreApplication::translate("uvcMainWindow", "TextLabel", nullptr));
    }
};

namespace Ui {
// Offers the same form under the Ui namespace, with nothing added.
class uvcMainWindow : public Ui_uvcMainWindow {};
}  // namespace Ui

// Interface through which a library could post messages to a user interface.
#pragma once

class IMyUiMsgTools {
public:
    // Queues a message for the user interface and returns at once.
    virtual bool postUiMessage(unsigned int message, void* param1, void* param2) = 0;
    // Delivers a message to the user interface and waits until it is handled.
    virtual bool sendUiMessage(unsigned int message, void* param1, void* param2) = 0;
    // Shows a text to the user.
    virtual void showUiMessageText(const char* text) = 0;
    virtual ~IMyUiMsgTools() = default;
};

class MyUiMsgToolsBase : public IMyUiMsgTools {
public:
    MyUiMsgToolsBase();
    ~MyUiMsgToolsBase() override;
};

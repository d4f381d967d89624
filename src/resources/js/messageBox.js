/*
 * The message box: the user's messages from the storefront. Opening a message marks it read; once none is left
 * unread the client is told ("clearUnReadMessage") so the main page drops its unread mark. Invitations are
 * answered here.
 */
(function () {
    var messages = [];
    var loading = false;

    App.titlebar(1);

    function unreadCount() {
        return messages.filter(function (m) { return String(m.isRead) !== '1'; }).length;
    }

    function showState(text, retry) {
        $('#stateText').text(text);
        $('#retry').prop('hidden', !retry);
        $('#state').prop('hidden', false);
    }

    function renderSummary() {
        var unread = unreadCount();
        $('#summary').text(messages.length ? '共 ' + messages.length + ' 条' + (unread ? '，' + unread + ' 条未读' : '') : '');
    }

    function answerText(message) {
        return String(message.applyStatus) === '1' ? '已同意该邀请' : String(message.applyStatus) === '2' ? '已拒绝该邀请' : '';
    }

    function render() {
        var list = $('#messages').empty();
        messages.forEach(function (m) {
            var invite = String(m.type) === '2';
            var item = $('<li class="message"></li>').toggleClass('unread', String(m.isRead) !== '1')
                .toggleClass('invite', invite).attr('data-id', String(m.id));
            var avatar = $('<div class="avatar"></div>');
            if (m.avatar && /^https?:/.test(m.avatar))
                avatar.append($('<img alt="">').attr('src', m.avatar));
            else
                avatar.text(String(m.sender || m.title || '消').charAt(0));
            var body = $('<div class="body"></div>');
            body.append($('<div class="head"></div>')
                .append($('<span class="subject"></span>').text(m.title || '新消息'))
                .append($('<span class="time"></span>').text(m.createTime || '')));
            if (m.sender)
                body.append($('<div class="sender"></div>').text(m.sender));
            body.append($('<div class="content"></div>').text(m.content || ''));
            if (invite && String(m.applyStatus) === '0') {
                body.append($('<div class="answer"></div>')
                    .append('<button class="btn small primary" type="button" data-answer="1">同意</button>')
                    .append('<button class="btn small" type="button" data-answer="2">拒绝</button>'));
            } else if (invite && answerText(m)) {
                body.append($('<div class="answered"></div>').text(answerText(m)));
            }
            list.append(item.append(avatar).append(body));
        });
        $('#state').prop('hidden', messages.length > 0);
        if (!messages.length)
            showState('暂时没有消息', false);
        renderSummary();
    }

    function find(id) {
        for (var i = 0; i < messages.length; i++) {
            if (String(messages[i].id) === String(id))
                return messages[i];
        }
        return null;
    }

    function markRead(message) {
        if (!message || String(message.isRead) === '1')
            return;
        message.isRead = '1';
        render();
        $.ajax({ url: App.api('/app/readMessage'), data: { id: message.id }, dataType: 'json', timeout: 5000 })
            .fail(function () { console.warn('readMessage failed for ' + message.id); });
        if (unreadCount() === 0)
            doAction('clearUnReadMessage', {});
    }

    function answer(message, type) {
        $.ajax({ url: App.api('/app/applyGroupDo'), data: { nid: message.nid, type: type }, dataType: 'json',
                 timeout: 5000 })
            .done(function (reply) {
                if (reply && (reply.status === true || Number(reply.status) === 1)) {
                    message.applyStatus = String(type);
                    showMessage(reply.msg || (type === 1 ? '已同意邀请' : '已拒绝邀请'), 1);
                    markRead(message);
                    render();
                } else {
                    showMessage((reply && reply.msg) || '操作失败，请稍后再试', 2);
                }
            })
            .fail(function () { showMessage('网络异常，请稍后再试', 2); });
    }

    // Run by the client when it opens the box.
    window.loadMessageList = function () {
        if (loading)
            return;
        if (!authToken) {
            messages = [];
            $('#messages').empty();
            renderSummary();
            showState('登录后即可查看消息', false);
            return;
        }
        loading = true;
        if (!messages.length)
            showState('正在加载消息…', false);
        $.ajax({
            url: App.api('/app/getRiRizMessage'),
            data: { format: 'json', platform: 0, authToken: authToken, deviceId: deviceId, channelCode: 'ririz',
                    productCode: productCode, defaultAvatar: '', type: 'list_myInfo', whereType: 0, page: 1 },
            dataType: 'json',
            timeout: 10000
        }).done(function (reply) {
            var ok = reply && (reply.status === true || Number(reply.status) === 1);
            var list = ok && reply.data && Array.isArray(reply.data.list) ? reply.data.list : null;
            if (!list) {
                showState('消息加载失败', true);
                return;
            }
            messages = list.filter(function (m) { return m && typeof m === 'object'; });
            render();
        }).fail(function () {
            showState('消息加载失败，请检查网络', true);
        }).always(function () {
            loading = false;
        });
    };

    $('#messages').on('click', '.message', function (e) {
        var message = find($(this).attr('data-id'));
        var button = $(e.target).closest('[data-answer]');
        if (button.length && message)
            answer(message, Number(button.attr('data-answer')));
        else
            markRead(message);
    });
    $('#retry').on('click', function () { window.loadMessageList(); });
})();

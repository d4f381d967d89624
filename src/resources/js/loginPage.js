/*
 * The client's own login page. Three ways to sign in against the storefront's API under apiHost: user name and
 * password, phone number and SMS code, or a QR code scanned with the phone. A sign-in reply with status true is
 * handed to the client as "loginSuccess"; the client stores it and opens the storefront.
 *
 * The client sets, after every load: deviceId (in the channel start-up, after pageInit()), pageconfig.referrer
 * followed by checkPageAction(), then apiHost and productCode. It calls resetPage() when its main window takes over.
 */
var pageconfig = { referrer: '' };

var LoginPage = (function () {
    var PASSWORD = 0, PHONE = 1, QR = 2;
    var NETWORK_ERROR = '网络失败，请重试或联系客服';
    var SEND_CODE = '发送验证码';
    var COUNTDOWN_SECONDS = 60;
    var POLL_MS = 1000;
    var REPORT_DELAY_MS = 1000;
    var REQUEST_TIMEOUT_MS = 15000;

    var type = PASSWORD;
    var busy = false;         // a sign-in request is out, or a sign-in was handed to the client
    var sendingCode = false;
    var countdownLeft = 0;
    var countdownTimer = null;
    // Every QR code started gets a new generation; replies and timers of an older one are dropped.
    var qr = { generation: 0, token: '', timer: null, running: false };
    var API_WAIT_MS = 50;
    var API_WAIT_TRIES = 100;

    function text(value) {
        return value == null ? '' : String(value);
    }

    function succeeded(reply) {
        return !!reply && (reply.status === true || reply.status === 1 || reply.status === '1');
    }

    function request(method, path, data) {
        return $.ajax({
            url: App.api(path), type: method, data: data, dataType: 'json', timeout: REQUEST_TIMEOUT_MS, cache: false
        });
    }

    // Remembered method: "0" password, "1" phone, "2" QR. Storage may be unavailable to a bundled page.
    function rememberedType() {
        try {
            var stored = parseInt(window.localStorage.getItem('loginType'), 10);
            return stored === PHONE || stored === QR ? stored : PASSWORD;
        } catch (e) {
            return PASSWORD;
        }
    }

    function remember(value) {
        try {
            window.localStorage.setItem('loginType', String(value));
        } catch (e) {
            console.warn('loginType not remembered: ' + e);
        }
    }

    function tips(id, message, info) {
        $('#' + id).text(message || '').toggleClass('info', !!info);
    }

    function clearTips() {
        tips('passwordTips', '');
        tips('phoneTips', '');
    }

    // --- the tabs ---

    function show(value) {
        type = value;
        $('.login-tab').each(function () {
            $(this).toggleClass('active', parseInt($(this).attr('data-type'), 10) === value);
        });
        $('.panel').each(function () {
            $(this).toggleClass('active', parseInt($(this).attr('data-type'), 10) === value);
        });
    }

    function select(value) {
        // While a sign-in is out or handed over, another method would start a second one.
        if (busy)
            return;
        if (value === type && (value !== QR || qr.running))
            return;
        show(value);
        remember(value);
        clearTips();
        if (value === QR)
            startQr();
        else
            stopQr();
        focusFirstField();
    }

    function focusFirstField() {
        if (type === PASSWORD)
            $('#username').trigger('focus');
        else if (type === PHONE)
            $('#phone').trigger('focus');
    }

    // --- the sign-in itself ---

    function setBusy(button, label) {
        busy = true;
        $(button).prop('disabled', true).text(label);
    }

    function setIdle() {
        busy = false;
        $('#passwordSubmit, #phoneSubmit').prop('disabled', false).text('登录');
    }

    // Hands a sign-in reply's data to the client. False when the reply lacks the account.
    function report(data) {
        var userData = (data && data.userData) || {};
        var extData = (data && data.extData) || {};
        if (!data || !text(data.authToken) || !text(userData.uid))
            return false;
        // The client opens the storefront for this account; nothing else signs in until it resets the page.
        busy = true;
        doAction('loginSuccess', {
            userInfo: data,
            uid: text(userData.uid),
            authToken: text(data.authToken),
            ptToken: text(userData.ptToken),
            username: text(userData.username),
            nickName: text(extData.nickName),
            avatarUrl: text(extData.avatar)
        });
        return true;
    }

    function signIn(path, data, button, tipsId) {
        setBusy(button, '登录中…');
        tips(tipsId, '');
        request('GET', path, data).done(function (reply) {
            if (!succeeded(reply)) {
                setIdle();
                tips(tipsId, text(reply && reply.msg) || '登录失败，请重试');
                return;
            }
            if (!report(reply.data)) {
                setIdle();
                tips(tipsId, '登录失败，请重试');
                return;
            }
            // Stays busy: the client opens the storefront and resets this page when it is shown.
            $(button).text('登录成功');
            tips(tipsId, '登录成功，正在进入游戏中心…', true);
        }).fail(function () {
            setIdle();
            tips(tipsId, NETWORK_ERROR);
        });
    }

    function submitPassword() {
        if (busy)
            return;
        var username = $.trim($('#username').val());
        var password = $('#password').val();
        if (!$('#agree').prop('checked')) {
            tips('passwordTips', '请阅读并同意用户协议');
            return;
        }
        if (!username) {
            tips('passwordTips', '请输入您的用户名');
            $('#username').trigger('focus');
            return;
        }
        if (!password) {
            tips('passwordTips', '请输入您的账号密码');
            $('#password').trigger('focus');
            return;
        }
        signIn('/app/loginApp', {
            username: username, password: password, deviceId: deviceId, productCode: productCode, format: 'json'
        }, '#passwordSubmit', 'passwordTips');
    }

    function phoneNumber() {
        return $.trim($('#phone').val());
    }

    function isPhoneNumber(value) {
        return /^\d{11}$/.test(value);
    }

    function submitPhone() {
        if (busy)
            return;
        var phone = phoneNumber();
        var code = $.trim($('#code').val());
        if (!phone || !code) {
            tips('phoneTips', '请输入手机号和验证码');
            return;
        }
        signIn('/app/loginByPhone', {
            phone: phone, code: code, productCode: productCode, deviceId: deviceId, format: 'json'
        }, '#phoneSubmit', 'phoneTips');
    }

    // --- the SMS code ---

    function updateSendButton() {
        var button = $('#sendCode');
        if (countdownLeft > 0) {
            button.prop('disabled', true).text('还剩' + countdownLeft + '秒');
            return;
        }
        button.prop('disabled', sendingCode || !isPhoneNumber(phoneNumber())).text(SEND_CODE);
    }

    function startCountdown() {
        clearInterval(countdownTimer);
        countdownLeft = COUNTDOWN_SECONDS;
        updateSendButton();
        countdownTimer = setInterval(function () {
            countdownLeft -= 1;
            if (countdownLeft <= 0) {
                countdownLeft = 0;
                clearInterval(countdownTimer);
                countdownTimer = null;
            }
            updateSendButton();
        }, 1000);
    }

    function sendCode() {
        var phone = phoneNumber();
        if (sendingCode || countdownLeft > 0 || !isPhoneNumber(phone))
            return;
        sendingCode = true;
        updateSendButton();
        tips('phoneTips', '');
        request('GET', '/app/sendPhoneCode', {
            phone: phone, sendType: 1, productCode: productCode, deviceId: deviceId, format: 'json'
        }).done(function (reply) {
            sendingCode = false;
            if (succeeded(reply)) {
                startCountdown();
                tips('phoneTips', text(reply.msg) || '验证码已发送', true);
                $('#code').trigger('focus');
                return;
            }
            updateSendButton();
            tips('phoneTips', text(reply && reply.msg) || '验证码发送失败，请重试');
        }).fail(function () {
            sendingCode = false;
            updateSendButton();
            tips('phoneTips', NETWORK_ERROR);
        });
    }

    // --- the QR code ---

    function qrCover(which) {
        $('#qrLoading').prop('hidden', which !== 'loading');
        $('#qrExpired').prop('hidden', which !== 'expired');
        $('#qrDone').prop('hidden', which !== 'done');
    }

    function stopQr() {
        qr.generation += 1;
        qr.running = false;
        qr.token = '';
        clearTimeout(qr.timer);
        qr.timer = null;
    }

    function qrFailed(message) {
        stopQr();
        $('#qrMessage').text(message);
        qrCover('expired');
    }

    function startQr() {
        if (busy)
            return;
        stopQr();
        qr.running = true;
        $('#qrImage').removeAttr('src');
        qrCover('loading');
        askForQr(qr.generation, API_WAIT_TRIES);
    }

    // The client sets apiHost right after the page's set-up calls; a code asked for before that waits for it.
    function askForQr(generation, triesLeft) {
        if (generation !== qr.generation)
            return;
        if (!apiHost) {
            if (triesLeft > 0)
                qr.timer = setTimeout(function () {
                    askForQr(generation, triesLeft - 1);
                }, API_WAIT_MS);
            else
                qrFailed(NETWORK_ERROR);
            return;
        }
        request('POST', '/open/qrUrlcreate', {
            logintype: 2, t_s: Date.now(), referrer: pageconfig.referrer
        }).done(function (reply) {
            if (generation !== qr.generation)
                return;
            var data = (reply && reply.data) || {};
            if (!succeeded(reply) || !data.qrurl || !data.token) {
                qrFailed(text(reply && reply.msg) || '二维码获取失败');
                return;
            }
            qr.token = text(data.token);
            $('#qrImage').attr('src', App.api('/open/qrImgCreate?data=') + encodeURIComponent(data.qrurl));
            qrCover('');
            schedulePoll(generation);
        }).fail(function () {
            if (generation === qr.generation)
                qrFailed(NETWORK_ERROR);
        });
    }

    function schedulePoll(generation) {
        qr.timer = setTimeout(function () {
            poll(generation);
        }, POLL_MS);
    }

    function poll(generation) {
        if (generation !== qr.generation)
            return;
        // Nobody can scan a code that is not on screen; the storefront is asked again once it is.
        if (document.hidden) {
            schedulePoll(generation);
            return;
        }
        request('POST', '/open/ckTokenLoginRiRiz?from=pcapp', {
            logintype: 2, t_s: Date.now(), token: qr.token, redirect: pageconfig.referrer
        }).done(function (reply) {
            if (generation !== qr.generation)
                return;
            var code = parseInt(reply && reply.code, 10);
            if (code === 200) {
                // The status reply carries the scanning user's sign-in data in the shape of the other methods'.
                var data = (reply && reply.data) || {};
                var userData = data.userData || {};
                var extData = data.extData || {};
                $('#qrUser').text(text(extData.nickName) || text(userData.username));
                qrCover('done');
                qr.timer = setTimeout(function () {
                    if (generation !== qr.generation)
                        return;
                    qr.timer = null;
                    qr.running = false;
                    if (!report(data))
                        qrFailed(text(reply.msg) || '登录失败，请重试');
                }, REPORT_DELAY_MS);
                return;
            }
            if (code === 101) {
                qrFailed(text(reply && reply.msg) || '二维码已失效');
                return;
            }
            schedulePoll(generation);
        }).fail(function () {
            if (generation === qr.generation)
                qrFailed(NETWORK_ERROR);
        });
    }

    // --- what the client calls ---

    function reset() {
        $('#username, #password, #phone, #code').val('');
        clearTips();
        setIdle();
        updateSendButton();
        if (type === QR)
            startQr();
        else
            stopQr();
    }

    // The client has set the referrer; the page shows the method the user chose last time.
    function checkAction() {
        show(rememberedType());
        if (App.ready && type === QR && !qr.running)
            startQr();
    }

    // The bridge is up and apiHost is set: a QR code can be asked for.
    function start() {
        if (type === QR)
            startQr();
        focusFirstField();
    }

    // --- wiring ---

    $(document).on('click', '.login-tab', function () {
        select(parseInt($(this).attr('data-type'), 10));
    });
    $('#passwordSubmit').on('click', submitPassword);
    $('#phoneSubmit').on('click', submitPhone);
    $('#sendCode').on('click', sendCode);
    $('#qrRestart').on('click', startQr);
    $('#username').on('keydown', function (e) {
        if (e.key === 'Enter')
            $('#password').trigger('focus');
    });
    $('#password').on('keydown', function (e) {
        if (e.key === 'Enter')
            submitPassword();
    });
    $('#code').on('keydown', function (e) {
        if (e.key === 'Enter')
            submitPhone();
    });
    $('#phone').on('input', function () {
        var digits = $(this).val().replace(/\D+/g, '').slice(0, 11);
        if (digits !== $(this).val())
            $(this).val(digits);
        updateSendButton();
    });
    $('#agree').on('change', function () {
        if (this.checked && $('#passwordTips').text() === '请阅读并同意用户协议')
            tips('passwordTips', '');
    });

    // Pressing the brand panel or the empty top bar drags the window.
    $('#brand, #topbar').on('mousedown', function (e) {
        if (e.button !== 0 || $(e.target).closest('button, a, input').length)
            return;
        e.preventDefault();
        doAction('moveWindow', {});
    });
    $('#minButton').on('click', function () {
        doAction('window_small', {});
    });
    $('#closeButton').on('click', function () {
        doAction('window_close', {});
    });
    // Agreement and registration pages open in the desktop's browser, under the storefront's website.
    $(document).on('click', 'a[data-open]', function (e) {
        e.preventDefault();
        doAction('openUrl', { url: $(this).attr('data-open') });
    });

    show(rememberedType());
    updateSendButton();
    App.onInit(start);

    return {
        reset: reset,
        checkAction: checkAction,
        select: select,
        type: function () { return type; }
    };
})();

function checkPageAction() {
    LoginPage.checkAction();
}

function resetPage() {
    LoginPage.reset();
}

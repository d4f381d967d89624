/*
 * Shared start-up of the client's bundled pages. The client injects, after every load, the web channel start-up
 * (which binds window.bridge and calls pageInit()), doAction() and the variables authToken, productCode,
 * deviceId and apiHost. Pages register what they do once the bridge is up with App.onInit().
 */
var authToken = typeof authToken === 'string' ? authToken : '';
var productCode = typeof productCode === 'string' ? productCode : '';
var deviceId = typeof deviceId === 'string' ? deviceId : '';
var apiHost = typeof apiHost === 'string' ? apiHost : '';

// The same definition the client injects; the page may send before the injection has run (it then goes nowhere).
function doAction(action, data) {
    var params = new Object();
    params.action = action;
    params.data = data;
    if (window.bridge)
        window.bridge.callback(JSON.stringify(params));
    else if (window.console)
        console.log('no bridge yet for ' + action);
}

var App = (function () {
    var inits = [];
    var user = { uid: '', username: '', authToken: '' };

    function onInit(fn) {
        inits.push(fn);
        if (App.ready)
            fn();
    }

    // UTF-8 text from base64 and back.
    function decode(text) {
        var binary = window.atob(String(text || ''));
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++)
            bytes[i] = binary.charCodeAt(i);
        return new TextDecoder('utf-8').decode(bytes);
    }

    function encode(text) {
        var bytes = new TextEncoder().encode(String(text || ''));
        var binary = '';
        for (var i = 0; i < bytes.length; i++)
            binary += String.fromCharCode(bytes[i]);
        return window.btoa(binary);
    }

    function decodeJson(text, fallback) {
        try {
            return JSON.parse(decode(text));
        } catch (e) {
            console.warn('unreadable page data: ' + e);
            return fallback;
        }
    }

    // An address of the storefront's API: apiHost ends with "/", paths start with one.
    function api(path) {
        return String(apiHost || '').replace(/\/+$/, '') + path;
    }

    function escapeHtml(text) {
        return String(text == null ? '' : text).replace(/[&<>"']/g, function (c) {
            return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
        });
    }

    // The title bar drags the window (`id` tells the client which page asks) and its close button hides it.
    // `moveAction` is the drag action the page's window understands ("moveDialogWindow" unless given).
    function titlebar(id, moveAction) {
        $(document).on('mousedown', '.titlebar', function (e) {
            if (e.button !== 0 || $(e.target).closest('button, a, input').length)
                return;
            doAction(moveAction || 'moveDialogWindow', { id: id });
        });
        $(document).on('click', '.titlebar .close', function () {
            doAction('hideWindow', {});
        });
    }

    // Replaces the text of every ".lang_KEY" element by the map's entry. A key that came back untranslated
    // (the entry is the key itself) keeps the page's own wording.
    function applyLanguage(map) {
        $.each(map || {}, function (key, text) {
            if (typeof text === 'string' && text !== '' && text !== key)
                $('.lang_' + key).text(text);
        });
    }

    // Links leave the page for the desktop's browser.
    $(document).on('click', 'a[data-url]', function (e) {
        e.preventDefault();
        var url = $(this).attr('data-url');
        if (url)
            doAction('openUrl2', { url: url });
    });

    return {
        ready: false,
        user: user,
        onInit: onInit,
        decode: decode,
        encode: encode,
        decodeJson: decodeJson,
        api: api,
        escapeHtml: escapeHtml,
        titlebar: titlebar,
        applyLanguage: applyLanguage,
        runInits: function () {
            App.ready = true;
            for (var i = 0; i < inits.length; i++) {
                try {
                    inits[i]();
                } catch (e) {
                    console.error(e);
                }
            }
        }
    };
})();

// Called by the channel start-up once window.bridge exists; the client may run it again after a reload.
function pageInit() {
    App.runInits();
}

function setUserInfo(uid, username, token) {
    App.user.uid = uid || '';
    App.user.username = username || '';
    App.user.authToken = token || '';
    if (token)
        authToken = token;
}

// Pop-up messages: the layer library's, or the console when it did not load. The layer takes markup and the
// texts come from the storefront and the client, so they go in escaped: markup in them never runs next to the
// bridge.
function showMessage(text, icon) {
    if (window.layer)
        layer.msg(App.escapeHtml(text), icon ? { icon: icon } : {});
    else
        console.log(text);
}

/*
 * Sign-in page shown by the client's login dialog. On success it navigates to the successUrl it was given and
 * appends uid, authToken, username and timeleft; the client recognises the end of the sign-in by that address.
 */
'use strict';

(function () {
    var TEXTS = {
        zh: {
            title: '登录游戏账号', subtitle: '登录后即可下载游戏、同步游戏进度', username: '用户名', password: '密码',
            submit: '登录', busy: '正在登录…', done: '登录成功，正在返回…', foot: '登录即表示你同意用户协议和隐私政策',
            noUser: '请输入用户名', noPass: '请输入密码', failed: '用户名或密码错误', network: '网络错误，请稍后重试',
            badTarget: '登录地址无效，请关闭窗口后重试'
        },
        en: {
            title: 'Sign in', subtitle: 'Sign in to download games and keep your progress', username: 'User name',
            password: 'Password', submit: 'Sign in', busy: 'Signing in…', done: 'Signed in, returning…',
            foot: 'By signing in you accept the user agreement and the privacy policy', noUser: 'Please enter your user name',
            noPass: 'Please enter your password', failed: 'Wrong user name or password',
            network: 'Network error, please try again later', badTarget: 'Invalid sign-in address, please close and retry'
        }
    };
    var PARAMS = ['openId', 'successUrl', 'productCode', 'channelCode', 'sign', 'stopClose', 'theme', 'lang'];

    // The client puts successUrl into the query without encoding it, so a success address that has a query of
    // its own arrives split at its "&"s. Everything up to the next parameter this page knows belongs to it.
    function readQuery(search) {
        var out = {};
        var parts = search.replace(/^\?/, '').split('&');
        var current = null;
        parts.forEach(function (part) {
            var eq = part.indexOf('=');
            var key = eq < 0 ? part : part.slice(0, eq);
            if (PARAMS.indexOf(key) >= 0 && !(key in out)) {
                current = key;
                out[key] = eq < 0 ? '' : part.slice(eq + 1);
            } else if (current === 'successUrl') {
                out.successUrl += '&' + part;
            }
        });
        Object.keys(out).forEach(function (k) {
            var v = out[k];
            if (k !== 'successUrl' || /^https?%3A/i.test(v)) {
                try {
                    v = decodeURIComponent(v.replace(/\+/g, ' '));
                } catch (e) { /* keep the text as it came */ }
            }
            out[k] = v;
        });
        return out;
    }

    var q = readQuery(location.search);
    var T = /^en/i.test(q.lang || '') ? TEXTS.en : TEXTS.zh;
    var $ = function (id) { return document.getElementById(id); };

    document.documentElement.lang = T === TEXTS.en ? 'en' : 'zh-CN';
    document.title = T.title;
    document.querySelectorAll('[data-text]').forEach(function (e) { e.textContent = T[e.dataset.text]; });
    document.querySelectorAll('[data-placeholder]').forEach(function (e) { e.placeholder = T[e.dataset.placeholder]; });

    function successTarget() {
        var u;
        try {
            u = new URL(q.successUrl || '');
        } catch (e) {
            return null;
        }
        // Only a web address: the account token must never be handed to script or file URLs.
        return u.protocol === 'http:' || u.protocol === 'https:' ? q.successUrl : null;
    }

    function showError(text, field) {
        $('error').textContent = text;
        $('userField').classList.toggle('invalid', field === 'username');
        $('passField').classList.toggle('invalid', field === 'password');
        if (field)
            $(field).focus();
    }

    function busy(on) {
        $('submit').disabled = on;
        $('submit').textContent = on ? T.busy : T.submit;
    }

    // The client decodes authToken and username once more than the query itself is encoded, so they are
    // encoded twice here; a name with spaces or Chinese characters then reaches the client unchanged.
    function finalUrl(target, d) {
        var enc = encodeURIComponent;
        var hash = '';
        var at = target.indexOf('#');
        if (at >= 0) {
            hash = target.slice(at);
            target = target.slice(0, at);
        }
        var items = 'uid=' + enc(String(d.uid)) + '&authToken=' + enc(enc(String(d.authToken))) + '&username=' +
                    enc(enc(String(d.username))) + '&timeleft=' + enc(String(d.timeleft === undefined ? '' : d.timeleft));
        var sep = target.indexOf('?') < 0 ? '?' : /[?&]$/.test(target) ? '' : '&';
        return target + sep + items + hash;
    }

    if (!successTarget()) {
        showError(T.badTarget);
        $('submit').disabled = true;
    }

    $('form').addEventListener('submit', function (e) {
        e.preventDefault();
        var target = successTarget();
        if (!target)
            return;
        var username = $('username').value.trim();
        var password = $('password').value;
        if (!username)
            return showError(T.noUser, 'username');
        if (!password)
            return showError(T.noPass, 'password');
        showError('');
        busy(true);
        fetch('/api/oauth/login', {
            method: 'POST',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            body: new URLSearchParams({ username: username, password: password }).toString(),
            cache: 'no-store'
        })
            .then(function (r) { return r.json(); })
            .then(function (j) {
                var d = j && j.data;
                if (!j || Number(j.status) !== 1 || !d || typeof d !== 'object' || !d.uid || !d.authToken) {
                    busy(false);
                    $('password').select();
                    showError((j && j.msg) || T.failed, 'password');
                    return;
                }
                $('form').hidden = true;
                $('done').hidden = false;
                location.assign(finalUrl(target, { uid: d.uid, authToken: d.authToken,
                                                   username: d.username === undefined ? username : d.username,
                                                   timeleft: d.timeleft }));
            })
            .catch(function () {
                busy(false);
                showError(T.network);
            });
    });

    $('username').focus();
})();

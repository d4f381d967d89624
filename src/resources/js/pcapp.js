/*
 * Page functions the client calls in its bundled pages (setSystemConf, changeDownLoadStatus,
 * updateLocalProductStatus) and the task buttons that send a game's actions back. A page takes part by
 * defining the hooks: App.onSystemConf(conf) for the settings and window.taskBoard for the task list.
 */
var systemConf = {};

// The client's settings, base64 of their JSON text.
function setSystemConf(text) {
    systemConf = App.decodeJson(text, systemConf) || {};
    if (typeof App.onSystemConf === 'function')
        App.onSystemConf(systemConf);
}

// Sends a settings object; the client stores it only when it is a valid settings text.
function saveSystemConf(conf) {
    doAction('saveSystemConf', { confString: JSON.stringify(conf) });
}

// One task's progress: a status code of the task pipeline, its tips text, rate ("45.20", "100%" or "keep"),
// speed and size texts.
function changeDownLoadStatus(action, productId, tips, status, rate, showDisable, runRate, sizeRate, startcmd) {
    if (window.taskBoard)
        window.taskBoard.report({
            action: action, productId: String(productId), tips: tips, status: parseInt(status, 10),
            rate: rate, showDisable: String(showDisable) === '1', runRate: runRate, sizeRate: sizeRate,
            startcmd: startcmd
        });
}

function changeDownload_error(productId, error) {
    if (window.taskBoard && window.taskBoard.error)
        window.taskBoard.error(String(productId), error);
}

// The local task list: base64 of a JSON array of task records.
function updateLocalProductStatus(text, updateMyGames) {
    var list = App.decodeJson(text, null);
    if (!Array.isArray(list)) {
        console.warn('updateLocalProductStatus: not a task list');
        return;
    }
    if (window.taskBoard)
        window.taskBoard.load(list, String(updateMyGames) === '1');
}

// What a task's buttons send. Each carries the task's fields, as the storefront page sends them.
var TaskButtons = {
    fields: function (task) {
        return {
            productId: task.productId || '', productName: task.productName || '', url: task.url || '',
            startcmd: task.startcmd || '', installcmd: task.installcmd || '', logo: task.logo || '',
            platform: task.platform || '', package: task.package || '', versionNo: task.versionNo || '',
            versionName: task.versionName || ''
        };
    },
    pause: function (task) { doAction('pauseDown', { productId: task.productId }); },
    resume: function (task) { doAction('downGame', TaskButtons.fields(task)); },
    install: function (task) { doAction('recheckInstall', TaskButtons.fields(task)); },
    start: function (task) {
        // An Android package without a start command starts on the connected device.
        if (String(task.platform) === '1' && task.package && !task.startcmd)
            doAction('startAndroidApp', { productId: task.productId, package: task.package || '',
                                          startcmd: task.startcmd || '' });
        else
            doAction('startApp', { productId: task.productId, startcmd: task.startcmd || '',
                                   platform: task.platform || '' });
    }
};

/*
 * The image viewer page: a gallery of images (Swiper), each opened full size with Viewer. "保存图片" asks the
 * client to download the current image under a name made from its address.
 */
(function () {
    var urls = [];
    var swiper = null;
    var viewer = null;

    App.titlebar(1, 'moveWindow');

    function currentIndex() {
        return swiper ? swiper.activeIndex : 0;
    }

    function showPosition() {
        $('#position').text(urls.length > 1 ? (currentIndex() + 1) + ' / ' + urls.length : '');
    }

    // Images given as a JSON array of addresses (or one address), and the one to show first.
    window.setImage = function (list, index) {
        try {
            urls = JSON.parse(list);
        } catch (e) {
            urls = [String(list || '')];
        }
        urls = (Array.isArray(urls) ? urls : [urls]).map(String).filter(Boolean);
        var slides = $('#slides').empty();
        urls.forEach(function (url) {
            slides.append($('<div class="swiper-slide"></div>').append($('<img alt="">').attr('src', url)));
        });
        if (swiper)
            swiper.destroy(true, true);
        swiper = new Swiper('#gallery', {
            initialSlide: Math.max(0, Math.min(urls.length - 1, parseInt(index, 10) || 0)),
            navigation: { nextEl: '.swiper-button-next', prevEl: '.swiper-button-prev' },
            pagination: { el: '.swiper-pagination' },
            on: { slideChange: showPosition }
        });
        if (viewer)
            viewer.destroy();
        viewer = new Viewer(document.getElementById('slides'), { navbar: false, title: false });
        window.changeDownButon(0);
        showPosition();
    };

    // 1: the current image was saved; anything else: it can be saved.
    window.changeDownButon = function (status) {
        var saved = String(status) === '1';
        $('#save').text(saved ? '已保存' : '保存图片').prop('disabled', saved);
    };

    $('#save').on('click', function () {
        var url = urls[currentIndex()];
        if (!url)
            return;
        var extension = (/\.(png|jpe?g|gif|webp|bmp)(?:[?#]|$)/i.exec(url) || [null, 'png'])[1].toLowerCase();
        doAction('downImage', { url: url, name: SparkMD5.hash(url) + '.' + extension });
    });
})();

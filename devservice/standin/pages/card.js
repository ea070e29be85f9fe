// The reminder card. It shows the query's title and sub, and answers a click
// with a marked navigation: "__nb_card_open" brings Nimbra's main window
// forward and closes the card, "__nb_card_close" only closes the card.
(function () {
  'use strict';

  var params = new URLSearchParams(location.search);
  var title = params.get('title');
  var sub = params.get('sub');

  document.getElementById('title').textContent = title || 'Nimbra';
  document.getElementById('sub').textContent = sub || '';

  function go(marker) {
    NbDev.post('card-marker', { marker: marker });
    location.href = '/' + marker;
  }

  document.getElementById('card').addEventListener('click', function () { go('__nb_card_open'); });
  document.getElementById('close').addEventListener('click', function (e) {
    e.stopPropagation();
    go('__nb_card_close');
  });

  NbDev.post('card-loaded', {
    title: title,
    sub: sub,
    href: location.href,
    visibility: document.visibilityState,
    focused: document.hasFocus(),
    inner_width: window.innerWidth,
    inner_height: window.innerHeight,
    // The card gets none of the main window's start-up script.
    desktop: window.__NIMBRA_DESKTOP__ === undefined ? null : window.__NIMBRA_DESKTOP__
  });
})();

// Just enough of a DOM for the front end's small scripts, and a way to run a script against it.
// Markup parsing is left out on purpose: innerHTML throws, so a script that would inject text as HTML
// fails its test instead of passing by accident.

import * as vm from 'node:vm';

export class FakeElement {
  constructor(ownerDocument, tagName, namespaceURI = 'http://www.w3.org/1999/xhtml') {
    this.ownerDocument = ownerDocument;
    this.tagName = namespaceURI === 'http://www.w3.org/1999/xhtml' ? tagName.toUpperCase() : tagName;
    this.namespaceURI = namespaceURI;
    this.children = [];
    this.parentNode = null;
    this.attributes = new Map();
    this.style = {};
    this.hidden = false;
    this.text = '';
  }

  get id() {
    return this.getAttribute('id') || '';
  }

  set id(value) {
    this.setAttribute('id', value);
  }

  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }

  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }

  get firstChild() {
    return this.children[0] || null;
  }

  appendChild(child) {
    return this.insertBefore(child, null);
  }

  insertBefore(child, reference) {
    if (child.parentNode) {
      child.parentNode.children.splice(child.parentNode.children.indexOf(child), 1);
    }
    const at = reference === null ? this.children.length : this.children.indexOf(reference);
    if (at < 0) {
      throw new Error('insertBefore: reference is not a child');
    }
    this.children.splice(at, 0, child);
    child.parentNode = this;
    if (this.isConnected()) {
      this.ownerDocument.connected(child);
    }
    return child;
  }

  isConnected() {
    let node = this;
    while (node.parentNode) {
      node = node.parentNode;
    }
    return node === this.ownerDocument.documentElement;
  }

  get textContent() {
    return this.text + this.children.map((child) => child.textContent).join('');
  }

  set textContent(value) {
    this.children = [];
    this.text = String(value);
  }

  get innerHTML() {
    throw new Error('innerHTML read in the fake DOM');
  }

  set innerHTML(value) {
    throw new Error(`innerHTML set in the fake DOM: ${value}`);
  }

  // Every element below this one, depth first.
  *descendants() {
    for (const child of this.children) {
      yield child;
      yield* child.descendants();
    }
  }
}

export class FakeDocument {
  constructor({ readyState = 'complete', cookie = '', withBody = true } = {}) {
    this.readyState = readyState;
    this.cookie = cookie;
    this.listeners = new Map();
    this.onConnected = () => {};
    this.documentElement = new FakeElement(this, 'html');
    this.head = this.documentElement.appendChild(new FakeElement(this, 'head'));
    this.body = withBody ? this.documentElement.appendChild(new FakeElement(this, 'body')) : null;
  }

  createElement(tagName) {
    return new FakeElement(this, tagName);
  }

  createElementNS(namespaceURI, tagName) {
    return new FakeElement(this, tagName, namespaceURI);
  }

  getElementById(id) {
    for (const element of this.documentElement.descendants()) {
      if (element.id === id) {
        return element;
      }
    }
    return null;
  }

  addEventListener(type, listener) {
    if (!this.listeners.has(type)) {
      this.listeners.set(type, []);
    }
    this.listeners.get(type).push(listener);
  }

  // Ends parsing: the body appears if it was missing, then DOMContentLoaded fires.
  finishParsing() {
    if (!this.body) {
      this.body = this.documentElement.appendChild(new FakeElement(this, 'body'));
    }
    this.readyState = 'interactive';
    for (const listener of this.listeners.get('DOMContentLoaded') || []) {
      listener({ type: 'DOMContentLoaded' });
    }
  }

  connected(element) {
    this.onConnected(element);
  }
}

// A window for classic scripts: `globals` are its properties, and window.window === window.
export function createWindow(globals) {
  const context = vm.createContext({ ...globals });
  context.window = context;
  return context;
}

// Runs one classic script in `window`; scripts run in the same window share their globals.
export function runIn(window, code, filename = 'script.js') {
  vm.runInContext(code, window, { filename });
  return window;
}

export function runScript(code, globals, filename) {
  return runIn(createWindow(globals), code, filename);
}

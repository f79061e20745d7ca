import { type ComponentType, type FunctionComponent, h } from "preact";
import { useEffect, useState } from "preact/hooks";

/**
 * A component's code: bundled with the start, or fetched the first time it is wanted, so the start
 * carries only what the first page draws.
 */
export interface ComponentCode<P> {
  /** The component, once its code is here. */
  readonly ready: ComponentType<P> | undefined;
  /** Resolves when the code is here; a failed fetch is tried again at the next call. */
  load(): Promise<ComponentType<P>>;
}

export function bundled<P>(component: ComponentType<P>): ComponentCode<P> {
  return { ready: component, load: () => Promise.resolve(component) };
}

export function fetched<P>(fetch: () => Promise<ComponentType<P>>): ComponentCode<P> {
  let pending: Promise<ComponentType<P>> | undefined;
  const code: { ready: ComponentType<P> | undefined; load(): Promise<ComponentType<P>> } = {
    ready: undefined,
    load() {
      pending ??= fetch().then(
        (component) => {
          code.ready = component;
          return component;
        },
        (error: unknown) => {
          pending = undefined;
          throw error;
        },
      );
      return pending;
    },
  };
  return code;
}

/**
 * The component once its code is here, fetching it if need be. After a failed fetch it stays
 * `failed` until `retry`.
 */
export function useComponentCode<P>(code: ComponentCode<P>): {
  component: ComponentType<P> | undefined;
  failed: boolean;
  retry: () => void;
} {
  const [component, setComponent] = useState(() => code.ready);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (component || failed) return;
    let wanted = true;
    code.load().then(
      (loaded) => wanted && setComponent(() => loaded),
      (error: unknown) => {
        console.error("Kinloom: cannot load a part of the page", error);
        if (wanted) setFailed(true);
      },
    );
    return () => {
      wanted = false;
    };
  }, [code, component, failed]);
  return { component, failed, retry: () => setFailed(false) };
}

/**
 * A component whose code is fetched when it is first drawn, and which draws nothing until then: for
 * parts the first page does not show, such as dialogs that are closed and household controls.
 * Drawn anew after a failed fetch, it tries again.
 */
export function later<P extends object>(fetch: () => Promise<ComponentType<P>>): FunctionComponent<P> {
  const code = fetched(fetch);
  return function Later(props: P) {
    const { component } = useComponentCode(code);
    return component ? h(component, props) : null;
  };
}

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
 * A component whose code is fetched when it is first drawn, and which draws nothing until then: for
 * parts the first page does not show, such as dialogs that are closed and household controls.
 */
export function later<P extends object>(fetch: () => Promise<ComponentType<P>>): FunctionComponent<P> {
  const code = fetched(fetch);
  return function Later(props: P) {
    const [Loaded, setLoaded] = useState(() => code.ready);
    useEffect(() => {
      if (Loaded) return;
      let wanted = true;
      code.load().then(
        (component) => wanted && setLoaded(() => component),
        // Drawn anew, the part tries again.
        (error: unknown) => console.error("Kinloom: cannot load a part of the page", error),
      );
      return () => {
        wanted = false;
      };
    }, [Loaded]);
    return Loaded ? h(Loaded, props) : null;
  };
}
